// A tiny run-time library for the function look-up tests: one exported C function.
extern "C" __attribute__((visibility("default"))) int kxTestAnswer(int x)
{
    return x * 2 + 1;
}
