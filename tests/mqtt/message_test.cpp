// The broker's URL, spot messages as JSON both ways (escapes, refusals,
// fields a reader does not know), times, bands and topics.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "mqtt/json_reader.h"
#include "mqtt/mqtt_url.h"
#include "mqtt/spot_message.h"

namespace talvo::mqtt {
namespace {

TEST(MqttUrl, ReadsHostPortAndCredentials) {
  auto r = parse_mqtt_url("mqtt://broker.example.net");
  ASSERT_TRUE(r.url) << r.error;
  EXPECT_EQ(r.url->host, "broker.example.net");
  EXPECT_EQ(r.url->port, 1883);
  EXPECT_EQ(r.url->user, "");
  r = parse_mqtt_url("mqtt://club:s%40cr%3At@10.0.0.5:1884/");
  ASSERT_TRUE(r.url) << r.error;
  EXPECT_EQ(r.url->host, "10.0.0.5");
  EXPECT_EQ(r.url->port, 1884);
  EXPECT_EQ(r.url->user, "club");
  EXPECT_EQ(r.url->password, "s@cr:t");
  r = parse_mqtt_url("mqtt://reader@localhost");
  ASSERT_TRUE(r.url) << r.error;
  EXPECT_EQ(r.url->user, "reader");
  EXPECT_EQ(r.url->password, "");
  r = parse_mqtt_url("mqtt://[::1]:1885");
  ASSERT_TRUE(r.url) << r.error;
  EXPECT_EQ(r.url->host, "::1");
  EXPECT_EQ(r.url->port, 1885);
  EXPECT_EQ(where(*r.url), "[::1]:1885");
}

TEST(MqttUrl, RefusesWithTheReasonAndNeverThePassword) {
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"", "expected mqtt://"},
      {"broker:1883", "expected mqtt://"},
      {"http://broker", "expected mqtt://"},
      {"mqtts://broker", "TLS"},
      {"mqtt://", "no host"},
      {"mqtt://:1883", "no host"},
      {"mqtt://broker:", "no port"},
      {"mqtt://broker:0", "port must be"},
      {"mqtt://broker:70000", "port must be"},
      {"mqtt://broker:18x3", "port must be"},
      {"mqtt://broker/talvo", "path"},
      {"mqtt://:hunter2@broker", "user name"},
      {"mqtt://u:hunter2%zz@broker", "%XX"},
      {"mqtt://[::1:1883", "unclosed"},
      {"mqtt://[::1]x", ":PORT"},
      {"mqtt://bro ker", "host"},
  };
  for (const auto& [text, why] : bad) {
    const auto r = parse_mqtt_url(text);
    EXPECT_FALSE(r.url) << text;
    EXPECT_NE(r.error.find(why), std::string::npos) << text << " -> " << r.error;
    EXPECT_EQ(r.error.find("hunter2"), std::string::npos) << r.error;
  }
}

SpotMessage k5mr() {
  SpotMessage m;
  m.call = "K5MR";
  m.freq_khz = 14042.6;
  m.audio_hz = 612;
  m.snr_db = 18;
  m.wpm = 38;
  m.type = "CQ";
  m.spotter = "ZF9CW";
  m.utc = 1796710320;  // 2026-12-08 06:12:00 UTC
  m.copies = 3;
  m.known = true;
  return m;
}

TEST(SpotMessage, WritesTheAgreedJsonAndReadsItBack) {
  const SpotMessage m = k5mr();
  EXPECT_EQ(to_json(m), R"({"call":"K5MR","freq_khz":14042.6,"audio_hz":612,"snr_db":18,"wpm":38,)"
                        R"("type":"CQ","spotter":"ZF9CW","time":"2026-12-08T06:12:00Z",)"
                        R"("confidence":{"copies":3,"known":true}})");
  const auto r = from_json(to_json(m));
  ASSERT_TRUE(r.message) << r.error;
  const SpotMessage& b = *r.message;
  EXPECT_EQ(b.call, "K5MR");
  EXPECT_EQ(b.freq_khz, 14042.6);
  EXPECT_EQ(b.audio_hz, 612);
  EXPECT_EQ(b.snr_db, 18);
  EXPECT_EQ(b.wpm, 38);
  EXPECT_EQ(b.type, "CQ");
  EXPECT_EQ(b.spotter, "ZF9CW");
  EXPECT_EQ(b.utc, 1796710320);
  EXPECT_EQ(b.copies, 3);
  EXPECT_TRUE(b.known);

  // A sender that does not count copies leaves the confidence out.
  SpotMessage u = k5mr();
  u.copies = 0;
  u.known = true;
  EXPECT_EQ(to_json(u), R"({"call":"K5MR","freq_khz":14042.6,"audio_hz":612,"snr_db":18,"wpm":38,)"
                        R"("type":"CQ","spotter":"ZF9CW","time":"2026-12-08T06:12:00Z"})");
  const auto ru = from_json(to_json(u));
  ASSERT_TRUE(ru.message) << ru.error;
  EXPECT_EQ(ru.message->copies, 0);
  EXPECT_FALSE(ru.message->known);
}

TEST(SpotMessage, EscapesStringsBothWays) {
  SpotMessage m = k5mr();
  m.spotter =
      "A\"B\\C\nD\x01"
      "E/\xc3\xa9";  // quote, backslash, line end, control, UTF-8
  const std::string j = to_json(m);
  EXPECT_NE(j.find(R"("spotter":"A\"B\\C\nD\u0001E/)"), std::string::npos) << j;
  const auto r = from_json(j);
  ASSERT_TRUE(r.message) << r.error;
  EXPECT_EQ(r.message->spotter, m.spotter);
  // Escapes other writers use: \/, \t, \u with a surrogate pair.
  const auto o =
      from_json(R"( {"call":"K\u0035MR","spotter":"S\/\t\ud83d\udce1","freq_khz":7.0e3,)"
                R"("time":"2026-12-08T06:12:00Z","extra":[1,{"x":null}],"snr_db":-3.4} )");
  ASSERT_TRUE(o.message) << o.error;
  EXPECT_EQ(o.message->call, "K5MR");
  EXPECT_EQ(o.message->spotter, "S/\t\xf0\x9f\x93\xa1");
  EXPECT_EQ(o.message->freq_khz, 7000);
  EXPECT_EQ(o.message->snr_db, -3);
  EXPECT_EQ(o.message->wpm, 0);  // missing: the default
}

TEST(SpotMessage, RefusesWhatIsNotASpot) {
  const std::string t = R"("time":"2026-12-08T06:12:00Z")";
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"", "not JSON"},
      {"{", "not JSON"},
      {R"({"call":"K5MR",})", "not JSON"},
      {R"({"call":"K5MR"} x)", "text after"},
      {R"({"call":"K5M)", "unclosed"},
      {R"({"call":"K\q"})", "unknown escape"},
      {R"({"call":"\ud800"})", "surrogate"},
      {"{\"call\":\"K\x01\"}", "control"},
      {R"({"snr_db":01})", "not JSON"},
      {R"({"snr_db":1.})", "digit"},
      {std::string(40, '[') + std::string(40, ']'), "deep"},
      {"[1,2]", "not a JSON object"},
      {R"({"spotter":"ZF9CW","freq_khz":14000,)" + t + "}", "no call"},
      {R"({"call":"","spotter":"ZF9CW","freq_khz":14000,)" + t + "}", "no call"},
      {R"({"call":"K5MR","freq_khz":14000,)" + t + "}", "no spotter"},
      {R"({"call":"K5MR","spotter":"ZF9CW","freq_khz":"14000",)" + t + "}", "no freq_khz"},
      {R"({"call":"K5MR","spotter":"ZF9CW","freq_khz":14000})", "no time"},
      {R"({"call":"K5MR","spotter":"ZF9CW","freq_khz":14000,"time":"2026-12-08 06:12:00Z"})",
       "no time"},
      {R"({"call":"K5MR","spotter":"ZF9CW","freq_khz":14000,"time":"2026-13-08T06:12:00Z"})",
       "no time"},
  };
  for (const auto& [text, why] : bad) {
    const auto r = from_json(text);
    EXPECT_FALSE(r.message) << text;
    EXPECT_NE(r.error.find(why), std::string::npos) << text << " -> " << r.error;
  }
}

TEST(SpotMessage, TimesBandsAndTopics) {
  EXPECT_EQ(iso8601(1796710320), "2026-12-08T06:12:00Z");
  EXPECT_EQ(iso8601(951868799), "2000-02-29T23:59:59Z");
  EXPECT_EQ(iso8601(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(iso8601(-60), "1969-12-31T23:59:00Z");
  EXPECT_EQ(parse_iso8601("2000-02-29T23:59:59Z"), 951868799);
  EXPECT_EQ(parse_iso8601("1969-12-31T23:59:00Z"), -60);
  EXPECT_FALSE(parse_iso8601("2026-12-08T24:00:00Z"));
  EXPECT_FALSE(parse_iso8601("2026-12-08T06:12:00"));

  EXPECT_EQ(band_name(14042.6), "20m");
  EXPECT_EQ(band_name(14000), "20m");
  EXPECT_EQ(band_name(14350), "20m");
  EXPECT_EQ(band_name(14350.1), "unknown");
  EXPECT_EQ(band_name(1822.5), "160m");
  EXPECT_EQ(band_name(3525), "80m");
  EXPECT_EQ(band_name(7012), "40m");
  EXPECT_EQ(band_name(10105), "30m");
  EXPECT_EQ(band_name(18080), "17m");
  EXPECT_EQ(band_name(21030), "15m");
  EXPECT_EQ(band_name(24900), "12m");
  EXPECT_EQ(band_name(28025), "10m");
  EXPECT_EQ(band_name(50090), "6m");
  EXPECT_EQ(band_name(0), "unknown");
  EXPECT_EQ(band_name(9000), "unknown");

  SpotMessage m = k5mr();
  EXPECT_EQ(spot_topic(m), "talvo/spots/20m/ZF9CW/K5MR");
  m.freq_khz = 0;
  m.call = "DL/K5MR";
  m.spotter = "G4+#X";
  EXPECT_EQ(spot_topic(m, "club/x"), "club/x/unknown/G4__X/DL_K5MR");
  m.spotter = "";
  EXPECT_EQ(spot_topic(m), "talvo/spots/unknown/unknown/DL_K5MR");
  m.spotter = "G4\xff\xc3X\n";  // not UTF-8, a line end: MQTT refuses such topics
  EXPECT_EQ(spot_topic(m), "talvo/spots/unknown/G4__X_/DL_K5MR");
}

}  // namespace
}  // namespace talvo::mqtt
