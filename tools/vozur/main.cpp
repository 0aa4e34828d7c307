#include <cstdio>
int main() {
    std::puts("vozur: no commands yet");
    return 0;
}
