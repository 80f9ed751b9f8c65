// Where the MQTT broker is, as the operator writes it:
//   mqtt://[USER[:PASSWORD]@]HOST[:PORT]
// e.g. mqtt://broker.example.net, mqtt://club:secret@10.0.0.5:1884,
// mqtt://[::1]:1883. The port defaults to 1883; user and password may hold
// any character written as %XX.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talvo::mqtt {

struct MqttUrl {
  std::string host;      // name or numeric address (IPv6 without brackets)
  int port = 1883;       // TCP port
  std::string user;      // "" for an anonymous connection
  std::string password;  // "" for none
};

struct MqttUrlOrError {
  std::optional<MqttUrl> url;  // empty when the text is refused
  std::string error;           // why it was refused
};

MqttUrlOrError parse_mqtt_url(std::string_view text);

// "HOST:PORT" (IPv6 in brackets) for messages; never the password.
std::string where(const MqttUrl& u);

}  // namespace talvo::mqtt
