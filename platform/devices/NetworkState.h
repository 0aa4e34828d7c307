// The terminal's network inside the platform library: its settings (NetworkSettings.cpp) and its
// links (Network.cpp).
#ifndef ZIVOV_NETWORK_STATE_H
#define ZIVOV_NETWORK_STATE_H

#include <string>

namespace zivov::detail {

// Reads the settings the terminal directory keeps (the defaults when there are none).
void LoadNetworkSettings();
// The terminal is switched on: settings read again, every link closed, the networks around it up.
void ResetNetwork();
// A parameter's record as it is now (its default when never set).
std::string ParameterRecord(int group, int number);
// Whether a parameter holds a key, a password or a PIN: never logged.
bool SecretParameter(int group, int number);

} // namespace zivov::detail

#endif
