/*
 * Tests the server text codec. EncodeServerText turns each character into one group of four
 * symbols, and DecodeServerText reads those groups back. ToCodePage932 and FromCodePage932 convert
 * between text and code page 932 bytes. The rows show three shapes of group: "hhh" plus one hex
 * digit for codes below 16, "gg" plus two hex digits for other single bytes, and four upper-case
 * hex digits for a double-byte code. Data-driven slots pin exact encodings and how decoding treats
 * short, junk or malformed input. Property checks run over every BMP character and over seeded
 * random strings.
 */
#include "net/ServerTextCodec.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

using namespace tsukikage;

namespace {

// Built from a QChar because a string literal would end at the NUL, leaving an empty string
// instead of a one-character one.
QString Nul()
{
    return QString(QChar(0));
}

} // namespace

class TestCodec : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void encodeOnly_data();
    void encodeOnly();
    void decodeOnly_data();
    void decodeOnly();
    void tenCharacters_data();
    void tenCharacters();
    void waveDash();
    void everyRepresentableCharacter();
    void randomInputDecodesGroupByGroup();
    void serverTextOperations_data();
    void serverTextOperations();
    void codePage932Table_data();
    void codePage932Table();
    void codePage932Decoding_data();
    void codePage932Decoding();
};

void TestCodec::roundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("encoded");

    QTest::newRow("empty") << QString() << QString();
    // Each character is one group: は is 82CD, い is 82A2, carriage return (13) is hhhD, line feed
    // (10) is hhhA, O is gg4F and K is gg4B.
    QTest::newRow("worked example") << QStringLiteral("はい\r\nOK")
                                    << QStringLiteral("82CD82A2hhhDhhhAgg4Fgg4B");
    QTest::newRow("single letter") << QStringLiteral("A") << QStringLiteral("gg41");
    // Codes 0 to 15 take the "hhh" form, so 15 is the last code written that way and 16, on the
    // next row, is the first written with "gg".
    QTest::newRow("NUL") << Nul() << QStringLiteral("hhh0");
    QTest::newRow("code 15") << QString(QChar(0x0F)) << QStringLiteral("hhhF");
    QTest::newRow("code 16") << QString(QChar(0x10)) << QStringLiteral("gg10");
    QTest::newRow("half-width katakana") << QStringLiteral("ｱﾟ") << QStringLiteral("ggB1ggDF");
    QTest::newRow("highest lead byte") << QStringLiteral("ⅰ") << QStringLiteral("FA40");
    QTest::newRow("circled digit") << QStringLiteral("①") << QStringLiteral("8740");
    QTest::newRow("kanji and kana") << QStringLiteral("百人一首") << QStringLiteral("9553906C88EA8EF1");
}

// Every row is checked both ways, so each pair must encode exactly and decode back to the same
// text.
void TestCodec::roundTrip()
{
    QFETCH(QString, text);
    QFETCH(QString, encoded);

    QCOMPARE(EncodeServerText(text), encoded);
    QCOMPARE(DecodeServerText(encoded), text);
}

// Rows whose text cannot come back from decoding, because each character without a code is sent as
// gg3F, the group for "?".
void TestCodec::encodeOnly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("encoded");

    // One code point outside the code page is one "?", not one per UTF-16 unit.
    QTest::newRow("emoji") << QStringLiteral("\U0001F600") << QStringLiteral("gg3F");
    QTest::newRow("emoji between letters")
        << QStringLiteral("A\U0001F600B") << QStringLiteral("gg41gg3Fgg42");
    QTest::newRow("broken bar") << QStringLiteral("¦") << QStringLiteral("gg3F");
    QTest::newRow("replacement character") << QStringLiteral("\uFFFD") << QStringLiteral("gg3F");
    // A lone surrogate becomes one "?" and leaves the letter after it, or before it, encoded on
    // its own.
    QTest::newRow("lone high surrogate")
        << (QString(QChar(0xD83D)) + QLatin1Char('A')) << QStringLiteral("gg3Fgg41");
    QTest::newRow("lone low surrogate")
        << (QLatin1Char('A') + QString(QChar(0xDE00))) << QStringLiteral("gg41gg3F");
}

void TestCodec::encodeOnly()
{
    QFETCH(QString, text);
    QFETCH(QString, encoded);

    QCOMPARE(EncodeServerText(text), encoded);
}

// Decoding is lenient: input is read four symbols at a time, and a partial group at the end is
// dropped. So "82CD8" gives only は, and fewer than four symbols give an empty string.
void TestCodec::decodeOnly_data()
{
    QTest::addColumn<QString>("encoded");
    QTest::addColumn<QString>("text");

    const QString replacement(QChar(0xFFFD));

    QTest::newRow("shorter than a group: 0") << QString() << QString();
    QTest::newRow("shorter than a group: 1") << QStringLiteral("a") << QString();
    QTest::newRow("shorter than a group: 3") << QStringLiteral("abc") << QString();
    QTest::newRow("short tail dropped") << QStringLiteral("82CD8") << QStringLiteral("は");
    // A four-digit group is read as a number, so leading zeros are allowed: 0041 is 0x41, the
    // letter A.
    QTest::newRow("leading zeros") << QStringLiteral("0041") << QStringLiteral("A");
    QTest::newRow("g ignores its second symbol") << QStringLiteral("g?41") << QStringLiteral("A");
    QTest::newRow("g ignores even a digit") << QStringLiteral("gA41") << QStringLiteral("A");
    // Only the last symbol after "h" counts: in hA9D the D gives 13, a carriage return.
    QTest::newRow("h reads only the last symbol") << QStringLiteral("hA9D") << QStringLiteral("\r");
    // A lower-case letter is not read as a hex digit and counts as 0: gg4f is 0x40, "@". Likewise
    // 82cd is 0x8200, a lead byte with a zero trail byte, which decodes to the replacement
    // character.
    QTest::newRow("lower-case digit counts 0") << QStringLiteral("gg4f") << QStringLiteral("@");
    QTest::newRow("lower-case four digits") << QStringLiteral("82cd") << replacement;
    // Junk symbols also count 0, so z?4F is read as 004F, the letter O.
    QTest::newRow("junk counts 0") << QStringLiteral("z?4F") << QStringLiteral("O");
    QTest::newRow("hhh0") << QStringLiteral("hhh0") << Nul();
    QTest::newRow("gg00") << QStringLiteral("gg00") << Nul();
    QTest::newRow("0000") << QStringLiteral("0000") << Nul();
    // Upper-case markers are not markers: "H0B1" is the code 0x00B1.
    QTest::newRow("H starts four digits") << QStringLiteral("H0B1") << QStringLiteral("ｱ");
    // G counts 0, so GA41 is 0x0A41, which holds no double-byte character and gives one
    // replacement character.
    QTest::newRow("G starts four digits") << QStringLiteral("GA41") << replacement;

    // A single byte with no character of its own, or a lead byte standing alone, decodes to U+FFFD
    // rather than being skipped.
    QTest::newRow("single byte 0x80") << QStringLiteral("gg80") << replacement;
    QTest::newRow("single byte 0xA0") << QStringLiteral("ggA0") << replacement;
    QTest::newRow("single byte 0xFD") << QStringLiteral("ggFD") << replacement;
    QTest::newRow("single byte 0xFF") << QStringLiteral("ggFF") << replacement;
    QTest::newRow("lone lead byte") << QStringLiteral("gg81") << replacement;
    QTest::newRow("bad trail byte") << QStringLiteral("8120") << replacement;
    QTest::newRow("bad lead byte") << QStringLiteral("A041") << replacement;
    // Two single-byte codes packed into one four-digit group give one replacement character, not
    // two letters.
    QTest::newRow("two single-byte characters") << QStringLiteral("4142") << replacement;
    QTest::newRow("highest code") << QStringLiteral("FFFF") << replacement;
    // A bad byte must not swallow or join its neighbour.
    QTest::newRow("lone lead byte between letters")
        << QStringLiteral("gg41gg81gg42") << (QStringLiteral("A") + replacement + QStringLiteral("B"));
    // Groups decode independently: 0x82 alone is a replacement character, and the following 0xCD,
    // read alone, is the half-width katakana ﾍ rather than the trail of a double-byte は.
    QTest::newRow("lone lead byte before a trail byte")
        << QStringLiteral("gg82ggCD") << (replacement + QStringLiteral("ﾍ"));
}

void TestCodec::decodeOnly()
{
    QFETCH(QString, encoded);
    QFETCH(QString, text);

    QCOMPARE(DecodeServerText(encoded), text);
}

void TestCodec::tenCharacters_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("Japanese") << QStringLiteral("あしびきのやまどりの");
    QTest::newRow("ASCII") << QStringLiteral("Karuta2024");
    QTest::newRow("half-width katakana") << QStringLiteral("ｶﾙﾀﾉｳﾀｶﾞﾙﾀ");
}

// Ten characters always encode to 40 symbols, whether they are double-byte, ASCII or half-width.
// The first check guards the row itself.
void TestCodec::tenCharacters()
{
    QFETCH(QString, text);
    QCOMPARE(text.size(), 10);

    const QString encoded = EncodeServerText(text);
    QCOMPARE(encoded.size(), 40);
    QCOMPARE(DecodeServerText(encoded), text);
}

void TestCodec::waveDash()
{
    // The code page has one code for the wave dash and the full-width tilde;
    // that code decodes to the full-width tilde, which encodes the same way.
    const QString encoded = EncodeServerText(QStringLiteral("〜"));
    QCOMPARE(encoded, QStringLiteral("8160"));
    // The two code points share 8160, and the round trip at the end shows that decoding and
    // re-encoding is stable.
    QCOMPARE(EncodeServerText(QStringLiteral("～")), encoded);
    QCOMPARE(DecodeServerText(encoded), QStringLiteral("～"));
    QCOMPARE(EncodeServerText(DecodeServerText(encoded)), encoded);
}

void TestCodec::everyRepresentableCharacter()
{
    QString all;
    // Every BMP code unit below 0xFFFF except surrogates. The loop stops before 0xFFFF because the
    // counter is a char16_t and could not pass it.
    for (char16_t u = 0; u < 0xFFFF; ++u) {
        if (!QChar::isSurrogate(u))
            all += QChar(u);
    }

    const QString encoded = EncodeServerText(all);
    // Each character, mapped or not, becomes exactly one group of four symbols.
    QCOMPARE(encoded.size(), all.size() * 4);

    static const QRegularExpression group(
        QStringLiteral("^(hhh[0-9A-F]|gg[1-9A-F][0-9A-F]|[89EF][0-9A-F]{3})$"));
    const QString question = QStringLiteral("gg3F");
    const QString decoded = DecodeServerText(encoded);
    QCOMPARE(decoded.size(), all.size());
    for (qsizetype i = 0; i < all.size(); ++i) {
        const QString code = encoded.mid(i * 4, 4);
        QVERIFY2(group.match(code).hasMatch(), qPrintable(code));
        // Characters without a code all share gg3F, so those positions are skipped unless the
        // character really was "?". Other codes may also be shared by several characters, as with
        // the wave dash. The check therefore re-encodes the decoded character instead of comparing
        // it with the original.
        if (code != question || all[i] == QLatin1Char('?')) {
            // A character with its own code comes back as that code.
            QVERIFY2(decoded[i] != QChar(0xFFFD), qPrintable(code));
            QCOMPARE(EncodeServerText(QString(decoded[i])), code);
        }
    }
}

void TestCodec::randomInputDecodesGroupByGroup()
{
    const QString alphabet = QStringLiteral("0123456789ABCDEFgh");
    const QString junk = QStringLiteral("GHafz?- \t\u3042") + Nul();
    // The fixed seed makes the 2000 strings the same on every run, so any failure can be
    // reproduced.
    QRandomGenerator random(932);
    for (int round = 0; round < 2000; ++round) {
        QString input;
        const int length = random.bounded(41);
        for (int i = 0; i < length; ++i) {
            // About one symbol in eight comes from the junk set, which includes upper-case
            // markers, lower-case letters, a non-ASCII kana and NUL.
            const QString& from = random.bounded(8) == 0 ? junk : alphabet;
            input += from[random.bounded(from.size())];
        }

        const QString decoded = DecodeServerText(input);
        // The decoded length is the input length divided by four, rounded down: 39 symbols give 9
        // characters, and a partial last group gives none.
        QCOMPARE(decoded.size(), input.size() / 4);
        // Whatever a group decodes to, it encodes again as one group.
        QCOMPARE(EncodeServerText(decoded).size(), decoded.size() * 4);
    }
}

void TestCodec::serverTextOperations_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("encoded");

    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("worked example") << QStringLiteral("はい\r\nOK")
                                    << QStringLiteral("82CD82A2hhhDhhhAgg4Fgg4B");
}

void TestCodec::serverTextOperations()
{
    QFETCH(QString, text);
    QFETCH(QString, encoded);

    // Both return their result and leave their argument as it was.
    const QString input = text;
    QCOMPARE(EncodeServerText(input), encoded);
    QCOMPARE(input, text);
    const QString code = encoded;
    QCOMPARE(DecodeServerText(code), text);
    QCOMPARE(code, encoded);
}

// The bytes of code page 932 as Linux's iconv gives them. Windows converts
// with its own tables, which differ on a few characters; the client must
// send the same codes from either, so this table runs on both (under Wine in
// the Windows leg) with the same expected bytes.
void TestCodec::codePage932Table_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("ASCII, backslash and tilde") << QStringLiteral("Ka\\~ 1") << QByteArray("Ka\\~ 1");
    QTest::newRow("control characters") << QStringLiteral("\r\n\t") << QByteArray("\r\n\t");
    QTest::newRow("half-width katakana") << QStringLiteral("ｶﾙﾀ｡ﾟ") << QByteArray::fromHex("b6d9c0a1df");
    QTest::newRow("kana and kanji") << QStringLiteral("かるた百人一首")
                                    << QByteArray::fromHex("82a982e982bd9553906c88ea8ef1");
    QTest::newRow("full-width forms")
        << QStringLiteral("＼～￢∥－") << QByteArray::fromHex("815f816081ca8161817c");
    QTest::newRow("NEC specials") << QStringLiteral("①Ⅰ㈱") << QByteArray::fromHex("87408754878a");
    QTest::newRow("IBM extensions") << QStringLiteral("ⅰ纊黑") << QByteArray::fromHex("fa40fa5cfc4b");
    // The JIS X 0208 forms of marks that glibc takes as their code page 932
    // look-alikes, and Windows without best fit does not.
    QTest::newRow("JIS forms") << QStringLiteral("¢£¥¬—‖‾−〜")
                               << QByteArray::fromHex("819181925c81ca815c81617e817c8160");
    // Characters Windows maps to single bytes of its own and glibc refuses.
    QTest::newRow("Windows' own single bytes")
        << (QString(QChar(0x80)) + QChar(0xF8F0) + QChar(0xF8F1) + QChar(0xF8F2) + QChar(0xF8F3))
        << QByteArray("?????");
    QTest::newRow("no code: é, ¦, emoji, lone surrogate")
        << (QStringLiteral("é¦\U0001F600") + QChar(0xD800)) << QByteArray("????");
    QTest::newRow("user-defined area") << QString(QChar(0xE000)) << QByteArray::fromHex("f040");
}

void TestCodec::codePage932Table()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);

    // Comparing hex strings with spaces makes a failure print readable byte-by-byte differences
    // instead of raw bytes.
    QCOMPARE(ToCodePage932(text).toHex(' '), bytes.toHex(' '));
}

void TestCodec::codePage932Decoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    const QString replacement(QChar(0xFFFD));
    QTest::newRow("ASCII") << QByteArray("\\~A") << QStringLiteral("\\~A");
    QTest::newRow("full-width forms") << QByteArray::fromHex("815f816081ca") << QStringLiteral("＼～￢");
    // Two different byte codes can decode to the same character, so decoding is not always the
    // inverse of ToCodePage932.
    QTest::newRow("two codes of one character")
        << QByteArray::fromHex("eeeffa40fa54") << QStringLiteral("ⅰⅰ￢");
    QTest::newRow("NEC-selected IBM extension") << QByteArray::fromHex("ed40") << QStringLiteral("纊");
    QTest::newRow("user-defined area") << QByteArray::fromHex("f040") << QString(QChar(0xE000));
    QTest::newRow("Windows' own single bytes")
        << QByteArray::fromHex("80a0fdfeff") << replacement.repeated(5);
    // A lead byte with nothing after it becomes one replacement character and leaves the preceding
    // A intact.
    QTest::newRow("lone lead byte at the end")
        << QByteArray::fromHex("4181") << (QStringLiteral("A") + replacement);
}

void TestCodec::codePage932Decoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);

    QCOMPARE(FromCodePage932(bytes), text);
}

// QTEST_GUILESS_MAIN starts only a core application, which is enough for these tests because none
// of them uses widgets, pixmaps or fonts.
QTEST_GUILESS_MAIN(TestCodec)
#include "test_codec.moc"
