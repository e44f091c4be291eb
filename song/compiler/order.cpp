// The song compiler's routes and processing order: each route's channels,
// the order line checked against the routes, or an order derived from them
// (see compiler.h).
#include "song/compiler/compiler.h"

#include "song/user_text.h"

namespace korvo::song::compiler {

// Searches the channels in order and returns the first one whose name matches the token, or
// nullptr. Callers test for the text "master" themselves, since the master bus is not in
// channels_.
ChannelDef* Compiler::channelNamed(const Token& t)
{
    for (auto& c : channels_)
        if (c->name == t.text) return c.get();
    return nullptr;
}

// Checks every route, then either checks the written order line against the routes or builds an
// order from them. Index 0 stands for the master bus and channel numbers are used directly as
// indices 1 to n-1, matching nameOf's channels_[ch - 1]. Returns false after reporting errors;
// order is appended to, not cleared.
bool Compiler::resolveOrder(std::vector<std::uint8_t>& order)
{
    // One slot per channel plus the master bus. For example, three channels give n = 4 and indices
    // 0 to 3.
    const int n = static_cast<int>(channels_.size()) + 1;
    auto nameOf = [&](int ch) { return ch == 0 ? std::string("master") : channels_[ch - 1]->name; };
    std::vector<std::pair<int, int>> edges;  // source, destination (0 excluded)
    // Runs parallel to edges, so an order or loop error can point at the route statement that made
    // the edge.
    std::vector<const RouteDef*> edgeRoute;
    bool ok = true;
    for (const RouteDef& r : routes_) {
        ChannelDef* from = channelNamed(r.from);
        ChannelDef* to = r.to.text == "master" ? nullptr : channelNamed(r.to);
        if (r.from.text == "master") {
            error(r.from, "the master bus is the output; it routes nowhere");
            ok = false;
            continue;
        }
        if (from == nullptr) {
            error(r.from, "no channel named '" + shownText(r.from.text) + "'");
            ok = false;
        }
        if (to == nullptr && r.to.text != "master") {
            error(r.to, "no channel named '" + shownText(r.to.text) + "'");
            ok = false;
        }
        // Skips a route whose unknown endpoint was already reported, so the checks below never
        // dereference a null channel.
        if (from == nullptr || (to == nullptr && r.to.text != "master")) continue;
        if (from == to) {
            error(r.to, "channel '" + shownText(from->name) + "' cannot route into itself");
            ok = false;
            continue;
        }
        // This is only a warning: the edge is still added below.
        if (to != nullptr && deviceType(to->type).role == DeviceRole::Instrument)
            warning(r.to, "route into instrument '" + shownText(to->name) +
                              "', which overwrites its input with its own sound");
        if (to != nullptr) {
            edges.push_back({from->number, to->number});
            edgeRoute.push_back(&r);
        }
    }
    if (!ok) return false;

    if (order_ != nullptr) {
        const Line& line = *order_;
        std::vector<bool> seen(n, false);
        std::vector<int> position(n, -1);
        // The keyword at index 0 is skipped. position[ch] is the channel's place in the listed
        // order; for "drums bass master", drums gets 0, bass 1 and master 2.
        for (std::size_t i = 1; i < line.size(); ++i) {
            const Token& t = line[i];
            const ChannelDef* c = t.text == "master" ? nullptr : channelNamed(t);
            if (c == nullptr && t.text != "master") {
                error(t, "no channel named '" + shownText(t.text) + "'");
                return false;
            }
            const int ch = c == nullptr ? 0 : c->number;
            if (seen[ch]) {
                error(t, "the processing order lists '" + shownText(t.text) + "' twice");
                return false;
            }
            seen[ch] = true;
            position[ch] = static_cast<int>(i - 1);
            order.push_back(static_cast<std::uint8_t>(ch));
        }
        for (int ch = 0; ch < n; ++ch)
            if (!seen[ch]) {
                error(line[0], "the processing order leaves out '" + shownText(nameOf(ch)) + "'");
                return false;
            }
        // order cannot be empty here, because the loop above returns unless master, index 0, was
        // listed.
        if (order.back() != 0) {
            error(line.tokens.back(), "the processing order ends with the master bus");
            return false;
        }
        // A route whose destination is listed before its source is reported. ok is only set to
        // false here, so every such route is reported, not just the first.
        for (std::size_t e = 0; e < edges.size(); ++e)
            if (position[edges[e].second] < position[edges[e].first]) {
                error(edgeRoute[e]->at, "route " + shownText(nameOf(edges[e].first)) + " -> " +
                                            shownText(nameOf(edges[e].second)) +
                                            " runs against the processing order; its signal "
                                            "would be lost");
                ok = false;
            }
        return ok;
    }

    // Derived order: every source before its destinations, earlier channels
    // first, the master bus last.
    std::vector<int> pending(n, 0);
    // pending[ch] counts the routes into ch whose source is not placed yet. Duplicate routes count
    // twice and are also decremented twice below.
    for (const auto& [from, to] : edges) ++pending[to];
    std::vector<bool> placed(n, false);
    while (static_cast<int>(order.size()) < n - 1) {
        int next = -1;
        // Takes the lowest-numbered channel with no pending sources. For example, with three
        // channels and a route 2 -> 1, the order is 2, 1, 3 and then master 0.
        for (int ch = 1; ch < n && next < 0; ++ch)
            if (!placed[ch] && pending[ch] == 0) next = ch;
        // When no unplaced channel is free, the remaining channels wait on one another. The error
        // points at the first route whose source is still unplaced.
        if (next < 0) {
            for (std::size_t e = 0; e < edges.size(); ++e)
                if (!placed[edges[e].first]) {
                    error(edgeRoute[e]->at, "the routes form a loop through '" +
                                                shownText(nameOf(edges[e].first)) +
                                                "'; a signal cannot return to a channel");
                    return false;
                }
            return false;
        }
        placed[next] = true;
        order.push_back(static_cast<std::uint8_t>(next));
        for (const auto& [from, to] : edges)
            if (from == next) --pending[to];
    }
    order.push_back(0);
    return true;
}

}  // namespace korvo::song::compiler
