/* The host: finds the program file, runs the application and restarts it, until it cannot run. */
#ifndef VOZUR_HOST_H
#define VOZUR_HOST_H

#ifdef __cplusplus
extern "C" {
#endif

int HostMain(void);

#ifdef __cplusplus
}
#endif

#endif
