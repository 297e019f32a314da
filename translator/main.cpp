// Program entry of the translator.
int main() {
    return 0;
}
