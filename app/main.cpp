// The application's entry. The window arrives with the user interface; until then the program
// starts and ends cleanly.
int main() {
    return 0;
}
