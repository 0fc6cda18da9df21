// The pages are packed into the program; a flight's page is sent with the dials' scales filled in, for
// its plots' axes. Its bands are the flight's own, from the flight's JSON.
#include "server/web/flightpages.h"

#include <charconv>
#include <climits>
#include <fstream>
#include <iterator>
#include <memory>

#include <nlohmann/json.hpp>

#include "engine/limits.h"
#include "base/jsontext.h"
#include "server/record/flightexport.h"
#include "server/record/g1000log.h"
#include "server/web/webfiles.h"
#include "server/web/webquery.h"
#include "server/web/webroutes.h"

namespace {

// Debian's libjs-dygraphs; read at each request, so installing it later needs no restart.
constexpr const char* kDygraphsDir = "/usr/share/javascript/dygraphs/";
constexpr const char* kScalesMark = "KOVEX_SCALES_JSON";
constexpr int kMostPerPage = 1000;
constexpr const char* kJson = "application/json";
constexpr const char* kText = "text/plain; charset=utf-8";

std::string Packed(const char* name) {
    const WebFile* file = PackedWebFile(name);
    return file ? std::string(reinterpret_cast<const char*>(file->data), file->size) : std::string();
}

// Each quantity's name, unit and dial scale.
std::string ScalesJson() {
    using Json = nlohmann::ordered_json;
    const char* names[3][2] = {{"Fuel flow", "kg/h"}, {"Oil pressure", "psi"}, {"Oil temperature", "°C"}};
    Json out = Json::object();
    for (const Quantity q : kQuantities) {
        const DialScale& scale = ScaleOf(q);
        const char* const* name = names[static_cast<int>(q)];
        out[QuantityName(q)] = {{"name", name[0]}, {"unit", name[1]}, {"scale", {scale.min, scale.max}}};
    }
    return JsonText(out);
}

bool ReadDygraphs(const std::string& name, std::string& body) {
    std::ifstream in(kDygraphsDir + name, std::ios::binary);
    if (!in) return false;
    body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

WebReply Reply(int status, const char* type, std::string body) {
    WebReply reply;
    reply.status = status;
    reply.contentType = type;
    reply.body = std::move(body);
    return reply;
}

// A failure's reply: a JSON object {"error": reason} for what answers JSON, else the reason as text.
WebReply Failure(int status, bool json, const std::string& reason) {
    if (json) return Reply(status, kJson, JsonText(nlohmann::json{{"error", reason}}));
    return Reply(status, kText, reason + "\n");
}

WebReply NotFound() { return Reply(404, kText, "not found\n"); }

// The recordings are there but cannot be read: 503, as the recorder's line says in the log.
WebReply Unreadable(bool json, const std::string& reason) {
    return Failure(503, json, "the recorded flights cannot be read: " + reason);
}

// A whole number from 1 to most in text; 0 when it is not one.
long long Number(const std::string& text, long long most) {
    long long n = 0;
    const char* last = text.data() + text.size();
    const auto parsed = std::from_chars(text.data(), last, n);
    return parsed.ec == std::errc() && parsed.ptr == last && n >= 1 && n <= most ? n : 0;
}

// /flights.json's query: before=ID, limit=N (1 to kMostPerPage), station=NAME, aircraft=LABEL, each at
// most once; other names are left to the browser (a cache breaker). False with the reason in error.
bool PageOf(const std::string& query, FlightsPage& page, std::string& error) {
    std::vector<std::pair<std::string, std::string>> pairs;
    if (!ParseWebQuery(query, pairs, error)) return false;
    bool given[4] = {};
    for (const auto& [name, value] : pairs) {
        const int which = name == "before" ? 0 : name == "limit" ? 1 : name == "station" ? 2 : name == "aircraft" ? 3 : -1;
        if (which < 0) continue;
        if (given[which]) {
            error = name + " is given twice";
            return false;
        }
        given[which] = true;
        if (which == 0 && (page.before = Number(value, LLONG_MAX)) == 0) {
            error = "before must be a flight's id, a whole number from 1";
            return false;
        }
        if (which == 1 && (page.limit = static_cast<int>(Number(value, kMostPerPage))) == 0) {
            error = "limit must be a whole number from 1 to " + std::to_string(kMostPerPage);
            return false;
        }
        if (which == 2) {
            page.byStation = true;
            page.station = value;
        }
        if (which == 3) {
            page.byAircraft = true;
            page.aircraft = value;
        }
    }
    return true;
}

WebReply FlightsList(const std::string& dir, const std::string& query) {
    FlightsPage page;
    std::string error;
    if (!PageOf(query, page, error)) return Failure(400, true, error);
    std::string json;
    long long next = 0;
    if (FlightsJson(dir, page, json, next, error) == FlightRead::Unreadable) return Unreadable(true, error);
    WebReply reply = Reply(200, kJson, std::move(json));
    // The next page's address, for a page that shows them a page at a time.
    if (next > 0) {
        std::string link = "/flights.json?before=" + std::to_string(next) + "&limit=" + std::to_string(page.limit);
        if (page.byStation) link += "&station=" + WebQueryText(page.station);
        if (page.byAircraft) link += "&aircraft=" + WebQueryText(page.aircraft);
        reply.headers.emplace_back("Link", "<" + link + ">; rel=\"next\"");
    }
    return reply;
}

// A flight's samples streamed a piece at a time from a cursor opened as opened said; next gives each piece.
template <typename Cursor, typename Next>
WebReply StreamedCsv(FlightRead opened, const std::string& error, std::shared_ptr<Cursor> cursor, Next next) {
    switch (opened) {
        case FlightRead::NotFound:
            return NotFound();
        case FlightRead::Unreadable:
            return Unreadable(false, error);
        case FlightRead::Ok:
            break;
    }
    WebReply reply = Reply(200, "text/csv; charset=utf-8", std::string());
    reply.more = [cursor, next](std::string& piece) {
        std::string reason;
        return next(*cursor, piece, reason);
    };
    return reply;
}

WebReply FlightCsvReply(const std::string& dir, const std::string& id) {
    auto cursor = std::make_shared<FlightCsvCursor>();
    std::string error;
    const FlightRead opened = OpenFlightCsv(dir, id, *cursor, error);
    return StreamedCsv(opened, error, cursor, NextFlightCsv);
}

// The flight's data log in the glass cockpit's layout, for engine-analysis services: offered as a file
// to keep.
WebReply G1000LogReply(const std::string& dir, const std::string& id) {
    auto cursor = std::make_shared<G1000LogCursor>();
    std::string error;
    const FlightRead opened = OpenG1000Log(dir, id, KOVEX_VERSION, *cursor, error);
    WebReply reply = StreamedCsv(opened, error, cursor, NextG1000Log);
    if (opened == FlightRead::Ok)
        reply.headers.emplace_back("Content-Disposition", "attachment; filename=\"flight-" + id + "-g1000.csv\"");
    return reply;
}

// /flights/ID.csv's query: format=csv (the default, the samples as a replay reads them) or format=g1000,
// at most once; other names are left to the browser.
WebReply FlightCsvRoute(const std::string& dir, const std::string& id, const std::string& query) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string error, format = "csv";
    if (!ParseWebQuery(query, pairs, error)) return Failure(400, false, error);
    bool given = false;
    for (const auto& [name, value] : pairs) {
        if (name != "format") continue;
        if (given) return Failure(400, false, "format is given twice");
        given = true;
        format = value;
    }
    if (format == "g1000") return G1000LogReply(dir, id);
    if (format != "csv")
        return Failure(400, false, "format must be csv (the samples, as --replay reads them) or g1000 (the data log "
                                   "engine-analysis services read)");
    return FlightCsvReply(dir, id);
}

}  // namespace

void ServeFlightPages(const std::string& dir) {
    const std::string list = Packed("flights.html");
    const std::string shared = Packed("flightpages.js");
    std::string page = Packed("flight.html");
    if (const std::size_t at = page.find(kScalesMark); at != std::string::npos)
        page.replace(at, std::string(kScalesMark).size(), ScalesJson());
    ServeWebPage("/flights", "text/html; charset=utf-8", [list] { return list; });
    ServeWebPage("/js/flightpages.js", "text/javascript", [shared] { return shared; });
    ServeWebRead("/flights.json", [dir](const std::string&, const std::string& query) { return FlightsList(dir, query); });
    // A flight's page; where the recordings cannot be read, the page all the same (503), which says why.
    ServeWebReadPrefix("/flights/", "", [dir, page](const std::string& id, const std::string&) {
        std::string error;
        const FlightRead found = HasFlight(dir, id, error);
        if (found == FlightRead::NotFound) return NotFound();
        return Reply(found == FlightRead::Ok ? 200 : 503, "text/html; charset=utf-8", page);
    });
    ServeWebReadPrefix("/flights/", ".json", [dir](const std::string& id, const std::string&) {
        std::string json, error;
        switch (FlightJson(dir, id, json, error)) {
            case FlightRead::Ok:
                return Reply(200, kJson, std::move(json));
            case FlightRead::NotFound:
                return NotFound();
            case FlightRead::Unreadable:
                break;
        }
        return Unreadable(true, error);
    });
    ServeWebReadPrefix("/flights/", ".csv", [dir](const std::string& id, const std::string& query) {
        return FlightCsvRoute(dir, id, query);
    });
    ServeWebPrefix("/js/", ".min.js", "text/javascript", [](const std::string& name, std::string& body) {
        return name == "dygraph" && ReadDygraphs("dygraph.min.js", body);
    });
    ServeWebPrefix("/js/", ".min.css", "text/css", [](const std::string& name, std::string& body) {
        return name == "dygraph" && ReadDygraphs("dygraph.min.css", body);
    });
}
