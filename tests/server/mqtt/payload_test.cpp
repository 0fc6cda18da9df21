// The state the publisher writes and the subscriber reads back: the wire format peers rely on, and the
// refusals of what a stranger on the broker may send.
#include "server/mqtt/devicediscovery.h"
#include "server/mqtt/mqttpayload.h"
#include "server/mqtt/statejson.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

MqttReading Sample() {
    MqttReading r{};
    r.fuelFlow[0] = 212.4;  // not exact in binary: must still print as 212.4
    r.fuelFlow[1] = 60.0;
    r.oilPressure[0] = 66.64;
    r.oilPressure[1] = -0.04;  // rounds to a zero without a sign
    r.oilTemperature[0] = 42.66;
    r.oilTemperature[1] = 139.95;
    r.running[0] = true;
    r.paused = false;
    return r;
}

const std::chrono::system_clock::time_point kTime{std::chrono::milliseconds(1796901600123LL)};

std::string Refusal(const std::string& json) {
    MqttReading r{};
    std::string why;
    EXPECT_FALSE(ParseStateJson(json, r, why)) << json;
    EXPECT_FALSE(why.empty());
    return why;
}

std::string WithOilTemperature(const std::string& value) {
    std::string json = StateJson(Sample(), kTime);
    const std::string key = "\"oil_temperature_c\":";
    const std::size_t at = json.find(key) + key.size();
    return json.replace(at, json.find(',', at) - at, value);
}

TEST(MqttPayload, StateHasOneDecimalAndTheDocumentedShape) {
    EXPECT_EQ(StateJson(Sample(), kTime),
              "{\"engine1\":{\"fuel_flow_kgph\":212.4,\"oil_pressure_psi\":66.6,\"oil_temperature_c\":42.7,"
              "\"running\":true,\"egt_c\":null,\"cht_c\":null},\"engine2\":{\"fuel_flow_kgph\":60.0,"
              "\"oil_pressure_psi\":0.0,\"oil_temperature_c\":140.0,\"running\":false,\"egt_c\":null,"
              "\"cht_c\":null},\"paused\":false,\"fuel_on_board_kg\":null,"
              "\"endurance_min\":null,\"time\":\"2026-12-10T11:20:00.123Z\"}");
}

// A state that drops the fuel or the endurance, or one whose unknown fuel reads back as 0 (a dry tank and a
// caution on the station's recorded flight), and topics that say 0 instead of unknown.
TEST(MqttPayload, FuelOnBoardAndEnduranceInTheStateAndTheirTopics) {
    MqttReading r = Sample();
    r.fuelOnBoard = 136.25;  // 272.4 kg/h together: 30 min
    const std::string state = StateJson(r, kTime);
    EXPECT_NE(state.find("\"paused\":false,\"fuel_on_board_kg\":136.3,\"endurance_min\":30.0,"), std::string::npos)
        << state;
    MqttReading back{};
    std::string why;
    ASSERT_TRUE(ParseStateJson(state, back, why)) << why;
    EXPECT_NEAR(back.fuelOnBoard, 136.3, 1e-9);
    ASSERT_TRUE(ParseStateJson(StateJson(Sample(), kTime), back, why)) << why;
    EXPECT_TRUE(std::isnan(back.fuelOnBoard));
    for (const char* bad : {"-3", "\"60\"", "1e300"}) {
        std::string json = state;
        const std::string key = "\"fuel_on_board_kg\":";
        const std::size_t at = json.find(key) + key.size();
        json.replace(at, json.find(',', at) - at, bad);
        EXPECT_NE(Refusal(json).find("fuel_on_board_kg"), std::string::npos) << json;
    }
    std::vector<std::string> topics;
    for (std::size_t i = 0; i < kMqttTopicCount; ++i) topics.push_back(TopicName(i));
    const auto index = [&](const char* name) {
        return static_cast<std::size_t>(std::find(topics.begin(), topics.end(), name) - topics.begin());
    };
    const std::size_t fuel = index("fuel_on_board_kg"), endurance = index("endurance_min");
    ASSERT_LT(fuel, kMqttTopicCount);
    ASSERT_LT(endurance, kMqttTopicCount);
    EXPECT_EQ(TopicPayload(r, fuel), "136.3");
    EXPECT_EQ(TopicPayload(r, endurance), "30.0");
    EXPECT_EQ(TopicPayload(Sample(), fuel), "None");
    EXPECT_EQ(TopicPayload(Sample(), endurance), "None");
    // Becoming known or unknown is a move; staying unknown is none.
    EXPECT_TRUE(TopicMoved(fuel, 136.0, std::nan("")));
    EXPECT_TRUE(TopicMoved(fuel, std::nan(""), 136.0));
    EXPECT_FALSE(TopicMoved(fuel, std::nan(""), std::nan("")));
    EXPECT_FALSE(TopicMoved(fuel, 136.0, 136.4));
}

// An engine with four cylinders and one with its own values alone, as the state carries them.
MqttReading WithTemperatures() {
    MqttReading r = Sample();
    EngineTemperatures& one = r.temperature[0];
    one.egtCylinders = one.chtCylinders = 4;
    const double egt[4] = {701.26, 735.0, NAN, 690.0}, cht[4] = {180.0, 191.44, 185.0, 176.5};
    for (int c = 0; c < 4; ++c) {
        one.egtCylinderC[c] = egt[c];
        one.chtCylinderC[c] = cht[c];
    }
    one.egtC = 735.0;
    one.chtC = 191.44;
    r.temperature[1].egtC = 650.0;
    return r;
}

// Catches the engines' temperatures missing from the state or its topics, or their cylinders lost between
// a station and a server following it; and old states, without them, refused.
TEST(MqttPayload, EngineTemperaturesInTheStateAndTheirTopics) {
    const MqttReading r = WithTemperatures();
    const std::string state = StateJson(r, kTime);
    EXPECT_NE(state.find("\"running\":true,\"egt_c\":735.0,\"cht_c\":191.4,\"egt_cylinders_c\":[701.3,735.0,null,690.0],"
                         "\"cht_cylinders_c\":[180.0,191.4,185.0,176.5]}"),
              std::string::npos)
        << state;
    EXPECT_NE(state.find("\"running\":false,\"egt_c\":650.0,\"cht_c\":null}"), std::string::npos) << state;
    std::vector<std::pair<std::string, std::string>> topics;
    for (std::size_t i = 0; i < kMqttTopicCount; ++i)
        if (std::string(TopicName(i)).find("_c") != std::string::npos && std::string(TopicName(i)).find("oil") == std::string::npos)
            topics.emplace_back(TopicName(i), TopicPayload(r, i));
    EXPECT_EQ(topics, (std::vector<std::pair<std::string, std::string>>{{"engine1/egt_c", "735.0"},
                                                                        {"engine1/cht_c", "191.4"},
                                                                        {"engine2/egt_c", "650.0"},
                                                                        {"engine2/cht_c", "None"}}));

    MqttReading back{};
    std::string why;
    ASSERT_TRUE(ParseStateJson(state, back, why)) << why;
    EXPECT_EQ(back.temperature[0].egtCylinders, 4);
    EXPECT_DOUBLE_EQ(back.temperature[0].egtCylinderC[0], 701.3);
    EXPECT_TRUE(std::isnan(back.temperature[0].egtCylinderC[2]));
    EXPECT_DOUBLE_EQ(back.temperature[0].chtC, 191.4);
    EXPECT_DOUBLE_EQ(back.temperature[1].egtC, 650.0);
    EXPECT_TRUE(std::isnan(back.temperature[1].chtC));
    EXPECT_EQ(back.temperature[1].chtCylinders, 0);

    // A state from before the temperatures: read, none known.
    const std::string old =
        "{\"engine1\":{\"fuel_flow_kgph\":1,\"oil_pressure_psi\":2,\"oil_temperature_c\":3,\"running\":true},"
        "\"engine2\":{\"fuel_flow_kgph\":1,\"oil_pressure_psi\":2,\"oil_temperature_c\":3,\"running\":true},"
        "\"paused\":false}";
    ASSERT_TRUE(ParseStateJson(old, back, why)) << why;
    EXPECT_TRUE(std::isnan(back.temperature[0].egtC) && std::isnan(back.temperature[1].chtC));
    EXPECT_EQ(back.temperature[0].egtCylinders, 0);
}

// Catches a stranger's wild temperature taken in: beyond -60..1200 C, not a number, or too many cylinders.
TEST(MqttPayload, WildEngineTemperaturesAreRefused) {
    const std::string state = StateJson(WithTemperatures(), kTime);
    const auto with = [&](const std::string& from, const std::string& to) {
        std::string json = state;
        return json.replace(json.find(from), from.size(), to);
    };
    EXPECT_EQ(Refusal(with("\"egt_c\":735.0", "\"egt_c\":1300")), "engine1.egt_c = 1300 is above 1200 C");
    EXPECT_EQ(Refusal(with("\"cht_c\":191.4", "\"cht_c\":\"hot\"")), "engine1.cht_c is not a number");
    EXPECT_EQ(Refusal(with("[701.3,", "[-70,")), "engine1.egt_cylinders_c[0] = -70 is below -60 C");
    EXPECT_EQ(Refusal(with("[180.0,", "[1,2,3,180.0,")), "engine1.cht_cylinders_c has more than 6 cylinders");
    EXPECT_EQ(Refusal(with("[701.3,735.0,null,690.0]", "{}")), "engine1.egt_cylinders_c is not an array");
}

// Catches Home Assistant without the temperatures, in either form of its discovery.
TEST(MqttPayload, DiscoveryHasEachEnginesTemperatures) {
    for (const MqttValue& config : DiscoveryConfigs("ha"))
        if (config.first.find("_egt_c/") != std::string::npos || config.first.find("_cht_c/") != std::string::npos) {
            EXPECT_NE(config.second.find("\"device_class\":\"temperature\""), std::string::npos) << config.second;
            EXPECT_NE(config.second.find("\"unit_of_measurement\":\"\xc2\xb0" "C\""), std::string::npos) << config.second;
        }
    std::string entities;
    for (const MqttValue& config : DiscoveryConfigs("ha")) entities += config.first + "\n";
    for (const char* topic : {"sensor/kovexfuel_ha_engine1_egt_c/config", "sensor/kovexfuel_ha_engine1_cht_c/config",
                              "sensor/kovexfuel_ha_engine2_egt_c/config", "sensor/kovexfuel_ha_engine2_cht_c/config"})
        EXPECT_NE(entities.find(topic), std::string::npos) << entities;
    const std::string device = DeviceDiscoveryConfig("ha", "", "1.2");
    for (const char* id : {"\"kovexfuel_ha_engine1_egt_c\":{\"p\":\"sensor\"", "\"kovexfuel_ha_engine2_cht_c\":{\"p\":\"sensor\""})
        EXPECT_NE(device.find(id), std::string::npos) << device;
}

TEST(MqttPayload, StateReadsBack) {
    MqttReading r{};
    std::string why;
    ASSERT_TRUE(ParseStateJson(StateJson(Sample(), kTime), r, why)) << why;
    EXPECT_DOUBLE_EQ(r.fuelFlow[0], 212.4);
    EXPECT_DOUBLE_EQ(r.oilTemperature[1], 140.0);
    EXPECT_TRUE(r.running[0]);
    EXPECT_FALSE(r.running[1]);
}

TEST(MqttPayload, StateNamesItsSourceAndAStrangeSourceIsIgnored) {
    MqttReading r{};
    std::string source, why;
    const std::string state = StateJson(Sample(), kTime, "xplane");
    EXPECT_NE(state.find(",\"time\":\"2026-12-10T11:20:00.123Z\",\"source\":\"xplane\"}"), std::string::npos) << state;
    ASSERT_TRUE(ParseStateJson(state, r, source, why)) << why;
    EXPECT_EQ(source, "xplane");
    ASSERT_TRUE(ParseStateJson(StateJson(Sample(), kTime), r, source, why)) << why;
    EXPECT_EQ(source, "");
    // Markup, control bytes, a long name or another type: the state is read, its source is not.
    for (const char* bad : {"\"<b>x</b>\"", "\"a\\u001b[2J\"", "\"0123456789012345678901234567890123\"", "7"}) {
        std::string json = StateJson(Sample(), kTime);
        json.insert(json.size() - 1, std::string(",\"source\":") + bad);
        ASSERT_TRUE(ParseStateJson(json, r, source, why)) << json << ": " << why;
        EXPECT_EQ(source, "") << json;
    }
}

// A source that does not answer is said so and read back so; a state of an older server, without the
// field, reads as answering; a field of another type refuses the state.
TEST(MqttPayload, StateSaysWhetherItsSourceAnswers) {
    MqttReading sample = Sample();
    sample.present = false;
    const std::string state = StateJson(sample, kTime, "model");
    EXPECT_NE(state.find("\"source\":\"model\",\"present\":false}"), std::string::npos) << state;
    MqttReading r{};
    std::string why;
    ASSERT_TRUE(ParseStateJson(state, r, why)) << why;
    EXPECT_FALSE(r.present);
    ASSERT_TRUE(ParseStateJson(StateJson(Sample(), kTime), r, why)) << why;
    EXPECT_TRUE(r.present);
    std::string json = StateJson(Sample(), kTime);
    json.insert(json.size() - 1, ",\"present\":\"no\"");
    EXPECT_FALSE(ParseStateJson(json, r, why));
    EXPECT_NE(why.find("present"), std::string::npos) << why;
}

TEST(MqttPayload, ValuesFarBeyondTheDialsAreRefused) {
    MqttReading r{};
    std::string why;
    // The temperature scale spans -30 to 140: up to one span beyond either end is still a reading.
    EXPECT_TRUE(ParseStateJson(WithOilTemperature("309"), r, why)) << why;
    EXPECT_TRUE(ParseStateJson(WithOilTemperature("-199"), r, why)) << why;
    EXPECT_NE(Refusal(WithOilTemperature("311")).find("oil_temperature_c"), std::string::npos);
    EXPECT_NE(Refusal(WithOilTemperature("1e60")).find("1e+60"), std::string::npos);
    Refusal(WithOilTemperature("-1e60"));
    Refusal(WithOilTemperature("1e400"));  // beyond a double
    Refusal(WithOilTemperature("\"42\""));
    Refusal(WithOilTemperature("null"));
}

TEST(MqttPayload, MalformedStatesAreRefusedWithoutTheirText) {
    const std::string state = StateJson(Sample(), kTime);
    const std::string hostile = "\x1b[2J<img src=x>";
    for (const std::string& json :
         {std::string(), std::string("1e60"), state.substr(0, state.size() - 1), "[" + state + "]",
          state.substr(0, state.size() - 1) + ",\"" + hostile + "\x80\xff\"}",  // not UTF-8
          std::string(100000, '['), std::string("{\"engine1\":{}}")}) {
        const std::string why = Refusal(json);
        EXPECT_EQ(why.find('\x1b'), std::string::npos) << why;
        EXPECT_EQ(why.find("<img"), std::string::npos) << why;
    }
}

TEST(MqttPayload, DiscoveryConfigsStayJsonWhateverTheStationName) {
    for (const MqttValue& config : DiscoveryConfigs("sim\"1\\\xff")) {
        MqttReading unused{};
        std::string why;
        ParseStateJson(config.second, unused, why);
        EXPECT_EQ(why.find("not JSON"), std::string::npos) << config.second;
        EXPECT_NE(config.second.find("\"KOVEXFuel sim\\\"1\\\\\xef\xbf\xbd\""), std::string::npos) << config.second;
    }
}

// The state names the aircraft flown after its source, only when there is one; what a stranger sends
// there is read as text made safe (escaped, cut at 64 bytes), never refusing the state for it.
TEST(MqttPayload, StateNamesItsAircraftAndReadsItBackSafely) {
    MqttReading r{};
    std::string source, aircraft, why;
    const std::string state = StateJson(Sample(), kTime, "xplane", "BE58");
    EXPECT_NE(state.find("\"source\":\"xplane\",\"aircraft\":\"BE58\"}"), std::string::npos) << state;
    ASSERT_TRUE(ParseStateJson(state, r, source, aircraft, why)) << why;
    EXPECT_EQ(aircraft, "BE58");
    EXPECT_EQ(StateJson(Sample(), kTime, "xplane").find("aircraft"), std::string::npos);
    ASSERT_TRUE(ParseStateJson(StateJson(Sample(), kTime, "xplane"), r, source, aircraft, why)) << why;
    EXPECT_EQ(aircraft, "");

    // Written: markup stays text, control bytes and bytes that are no UTF-8 come out escaped, an escape
    // already made stays as it is, a long name is cut; each reads back as it was written.
    const std::pair<std::string, std::string> written[] = {
        {"<b>Baron</b>", "<b>Baron</b>"},
        {"BE\x1b[2J58", "BE\\x1B[2J58"},
        {"Baron \xff\xc3", "Baron \\xFF\\xC3"},
        {"made \\x1B once", "made \\x1B once"},
        {std::string(100, 'A'), std::string(64, 'A')}};
    for (const auto& [name, shown] : written) {
        const std::string json = StateJson(Sample(), kTime, "", name);
        ASSERT_TRUE(ParseStateJson(json, r, source, aircraft, why)) << json << ": " << why;
        EXPECT_EQ(aircraft, shown) << json;
    }

    // Sent by a stranger: a JSON escape of a control byte is escaped, a long name cut, another type ignored.
    const std::pair<std::string, std::string> sent[] = {
        {"\"a\\u0007b\"", "a\\x07b"}, {"\"" + std::string(1000, 'x') + "\"", std::string(64, 'x')}, {"7", ""},
        {"\"\\u00e9t\u00e9\"", "\xc3\xa9t\xc3\xa9"}};
    for (const auto& [value, shown] : sent) {
        std::string json = StateJson(Sample(), kTime);
        json.insert(json.size() - 1, ",\"aircraft\":" + value);
        ASSERT_TRUE(ParseStateJson(json, r, source, aircraft, why)) << json << ": " << why;
        EXPECT_EQ(aircraft, shown) << json;
    }
    // Bytes that are no UTF-8 make no JSON: the whole state is refused, as any such state is.
    std::string json = StateJson(Sample(), kTime);
    json.insert(json.size() - 1, ",\"aircraft\":\"B\xff\"");
    EXPECT_FALSE(ParseStateJson(json, r, source, aircraft, why));
}

// Home Assistant's ids: a name that is letters, digits, '_' and '-' keeps its id as it was; any other gets
// 8 hex digits of its own, so names that differ only where characters were replaced never share one.
TEST(MqttPayload, StationIdsDifferWheneverTheNamesDo) {
    EXPECT_EQ(StationIdOf("sim1"), "sim1");
    EXPECT_EQ(StationIdOf("a_b"), "a_b");
    EXPECT_EQ(StationIdOf("Hangar-2_B"), "Hangar-2_B");
    for (const std::string lossy : {"a.b", "hangar 2", "\xC3\x9Cn\xC3\xAF", "\xC3\x96\xC3\xBC\xC3\x9F"}) {
        const std::string id = StationIdOf(lossy);
        ASSERT_EQ(id.size(), lossy.size() + 9) << lossy;  // each byte, '_' and 8 hex digits
        EXPECT_EQ(id.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-"),
                  std::string::npos) << id;
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef", id.size() - 8), std::string::npos) << id;
    }
    EXPECT_EQ(StationIdOf("hangar 2").substr(0, 9), "hangar_2_");
    const std::string names[] = {"a.b", "a_b", "a b", "a/b", "\xC3\x9Cn\xC3\xAF", "\xC3\x96\xC3\xBC\xC3\x9F",
                                 "\xC3\x9C" "n", "__n__"};
    for (const std::string& x : names)
        for (const std::string& y : names)
            EXPECT_TRUE(x == y || StationIdOf(x) != StationIdOf(y)) << x << " and " << y;
    // Every id the station's configs carry follows it: two names, no config topic or unique_id in common.
    const std::vector<MqttValue> one = DiscoveryConfigs("a.b"), other = DiscoveryConfigs("a_b");
    for (const MqttValue& a : one)
        for (const MqttValue& b : other) EXPECT_NE(a.first, b.first);
    EXPECT_NE(DiscoveryConfigs("a_b").front().second.find("\"identifiers\":[\"kovexfuel_a_b\"]"), std::string::npos);
}

// Home Assistant's device is the station; its model is the aircraft flown, the server's name without one.
TEST(MqttPayload, DiscoveryDeviceNamesTheAircraft) {
    for (const auto& [aircraft, model] : {std::pair<std::string, std::string>{"BE58", "\"model\":\"BE58\""},
                                          {"", "\"model\":\"kovex-server\""},
                                          {"B\x01<i>", "\"model\":\"B\\\\x01<i>\""}}) {
        const std::vector<MqttValue> configs = DiscoveryConfigs("ha", aircraft);
        ASSERT_FALSE(configs.empty());
        for (const MqttValue& config : configs)
            EXPECT_NE(config.second.find(model), std::string::npos) << config.second;
    }
}

}  // namespace
