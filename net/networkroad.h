// The network road: a server on the LAN, one connection per window, one request per variable.
#pragma once

#include <limits>
#include <memory>
#include <string>

#include "simlink/panelroad.h"

class TVqTcpBlockClient;

extern const char* const kTitleNetwork;
extern const char* const kTitleNotConnected;

class TNetworkRoad : public IPanelRoad {
public:
    TNetworkRoad(std::string address, std::string port);
    ~TNetworkRoad() override;

    // "[NETWORK]", or "[NOT CONNECTED]" after a failed Open.
    std::string Title() const override;
    // A new client for every window: the one of an earlier window goes first. Throws the client's
    // errors for an unusable address or port; false when the server cannot be reached.
    bool Open() override;
    // Errors of a lost connection or a malformed reply pass to the caller.
    void ReadSample(FlightSample& sample) override;
    // A connected client goes with its window; one that never connected stays until the next Open.
    void Close() override;
    bool BurnsOnlyWhileCombustion() const override { return true; }
    // A lost connection ends the program, so a road that reads at all reads the server's values.
    bool Live() const override { return client_ != nullptr; }
    // The requests carry numbers only: the server names no aircraft here.
    const AircraftName& Aircraft() const override { return noAircraft_; }
    // The requests are the frame's variables only: the server judges the fuel itself (its page, MQTT).
    double FuelOnBoardKg() const override { return std::numeric_limits<double>::quiet_NaN(); }

    // The current window's client, or null.
    TVqTcpBlockClient* Client() const { return client_.get(); }

private:
    std::string address_;
    std::string port_;
    std::unique_ptr<TVqTcpBlockClient> client_;
    bool unreachable_ = false;
    AircraftName noAircraft_;  // this road names none
};
