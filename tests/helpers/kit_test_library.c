/* A library the kit's helper loads while it runs, as the program loads its parts. */
int kit_test_library_answer(void)
{
    return 42;
}
