/* A small shared library that macro tests call through RegisterRoutine. */
#include <string.h>

int add2(int a, int b) { return a + b; }

long long* incl(long long* p) {
  ++*p;
  return p;
}

const char* text(void) { return "static text"; }

double* half(double* x) {
  static double r;
  r = *x / 2;
  return &r;
}

/* Fills a string argument up to the 255 characters a macro's string variable holds. */
char* fill255(char* s) {
  memset(s, 'x', 255);
  s[255] = 0;
  return s;
}

static int touched;
void touch(void) { ++touched; }
int touches(void) { return touched; }

int data_object = 42;
__thread int tls_object = 7;
