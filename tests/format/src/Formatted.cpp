// Formatted: the check must pass it.
int Product(int a, int b)
{
    return a * b;
}
