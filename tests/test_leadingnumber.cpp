// The leading number of an answer (take counter, rest flag, time service):
// leading blanks, a sign, digits with a fraction, correctly rounded; 0 when
// the text does not start with a number.
#include "core/LeadingNumber.h"

#include <QtTest>

#include <limits>

using namespace tsukikage;

class LeadingNumberTest : public QObject {
    Q_OBJECT

private slots:
    void leadingNumber_data();
    void leadingNumber();
};

void LeadingNumberTest::leadingNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");

    const double infinity = std::numeric_limits<double>::infinity();
    const QString zeros400(400, u'0');

    // The take counter rounds halves to even: these must not become 1.5 and
    // 32767.5 by being read as 1.4999999999999998 or 32767.499999999996.
    QTest::newRow("1.4999999999999999999 is 1.5") << "1.4999999999999999999" << 1.5;
    QTest::newRow("32767.49999999999999 is 32767.5") << "32767.49999999999999" << 32767.5;
    QTest::newRow("0.1") << "0.1" << 0.1;
    QTest::newRow("integer then text") << "12abc" << 12.0;
    QTest::newRow("blanks and tabs first") << " \t 42\r\n" << 42.0;
    QTest::newRow("minus") << "-2.5" << -2.5;
    QTest::newRow("plus") << "+7" << 7.0;
    QTest::newRow("fraction only") << ".5" << 0.5;
    QTest::newRow("minus fraction only") << "-.25x" << -0.25;
    QTest::newRow("trailing point") << "3." << 3.0;
    QTest::newRow("no exponent") << "1e5" << 1.0;
    QTest::newRow("no hexadecimal") << "0x1A" << 0.0;
    QTest::newRow("plus alone") << "+" << 0.0;
    QTest::newRow("minus alone") << "-" << 0.0;
    QTest::newRow("point alone") << "." << 0.0;
    QTest::newRow("sign then blank") << "- 5" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("letters") << "abc" << 0.0;
    QTest::newRow("no words") << "inf nan" << 0.0;
    QTest::newRow("full-width digit") << QStringLiteral("５") << 0.0;
    QTest::newRow("400 digits") << QString(400, u'9') << infinity;
    QTest::newRow("minus 400 digits") << u'-' + QString(400, u'9') << -infinity;
    QTest::newRow("400 digits, leading zeros") << zeros400.left(397) + QStringLiteral("123") << 123.0;
    QTest::newRow("400-digit fraction") << QStringLiteral("0.") + QString(400, u'3') << 1.0 / 3.0;
    QTest::newRow("0.000...1, 400 zeros") << QStringLiteral("0.") + zeros400 + u'1' << 0.0;
    QTest::newRow("subnormal") << QStringLiteral("0.") + zeros400.left(320) + u'1' << 1e-321;
    QTest::newRow("largest double") << QStringLiteral("17976931348623157") + zeros400.left(292)
                                    << std::numeric_limits<double>::max();
    QTest::newRow("just past it") << QStringLiteral("17976931348623159") + zeros400.left(292) << infinity;
}

void LeadingNumberTest::leadingNumber()
{
    QFETCH(QString, text);
    QFETCH(double, expected);
    const double value = LeadingNumber(text);
    // Exact: QCOMPARE on doubles would forgive the last bits.
    QVERIFY2(value == expected,
        qPrintable(QStringLiteral("%1 instead of %2").arg(value, 0, 'g', 17).arg(expected, 0, 'g', 17)));
}

QTEST_GUILESS_MAIN(LeadingNumberTest)
#include "test_leadingnumber.moc"
