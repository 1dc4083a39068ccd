// Placeholder; replaced by the builder of self-extracting files.
int main() { return 1; }
