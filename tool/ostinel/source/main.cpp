// The program entry comes with the command line.
int main() {
  return 1;
}
