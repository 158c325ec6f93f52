#include <benchmark/benchmark.h>
int main_placeholder_unused2;
