/* The runtime's one exported entry, called by the terminal's launcher on its own thread. */
#include "host/Host.h"

int main(void) {
    return HostMain();
}
