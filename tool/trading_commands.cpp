#include "tool/trading_commands.h"

#include <string>

#include "tool/command_context.h"
#include "tool/format.h"
#include "tool/order_kinds.h"
#include "tool/results.h"
#include "talvin2_protocol.h"

namespace talvin::tool {

namespace {

int TradeOutcome(Context& c, const Subcommand& s, const std::string& label, int32_t r, bool newPos) {
    if (r == 0) {
        c.Out(label + ": done\n");
        if (!c.ControlBlockExists()) {
            c.Err("talvin " + s.name + ": the control block does not exist, so nothing was posted "
                  "(" + OlderLibrary() + ")\n");
        }
        return EXIT_OK;
    }
    // The library's 1, 101 and NewPos's -1 are never journalled; the
    // advisor's code always is, with its text. So a journal line of the
    // call's code tells the advisor's code from the library's same number.
    std::string meaning;
    bool journal = false;
    const int journalled = c.Journalled(r);
    if (r == TALVIN_TERMINAL_CLOSED) {
        meaning = CommonMeaning(r);
    } else if (r == TALVIN_NOT_POSTED) {
        meaning = CommonMeaning(r);
        journal = true;
    } else if (c.AdvisorsResult(r)) {
        meaning = "the advisor's error code";
        journal = true;
    } else if (r == TALVIN_NOT_FINISHED) {
        meaning = CommonMeaning(r);
    } else if (newPos && r == TALVIN_NEWPOS_NO_TERMINAL_DAT) {
        meaning = TALVIN_TERMINAL_DAT " is missing in the working folder: nothing was posted";
    } else if (!newPos && r == TALVIN_NO_TERMINAL_DAT) {
        meaning = TALVIN_TERMINAL_DAT " is missing in the working folder: the command was posted but not awaited";
    } else {
        meaning = "the advisor's error code";
        if (journalled == 0) meaning += " (the call journalled no line: is " TALVIN_PROTOKOL_DAT " writable?)";
        journal = journalled != 0;
    }
    return Failure(c, s, r, meaning, journal, label);
}

}  // namespace

int RunOrder(Context& c, const Subcommand& s, const ParsedArgs& a) {
    const OrderKind& kind = *s.kind;
    const std::string& symbol = a.positionals[0];
    int exit = 0;
    OrderValues v;
    if (!RealArg(c, s, "LOTS", a.positionals[1], v.lots, exit)) return exit;
    const bool takesPrice = KindTakesPrice(kind);
    if (takesPrice && !RealArg(c, s, "PRICE", a.positionals[2], v.price, exit)) return exit;
    if (a.Has("sl") && !RealArg(c, s, "--sl", a.options.at("sl"), v.stopLoss, exit)) return exit;
    if (a.Has("tp") && !RealArg(c, s, "--tp", a.options.at("tp"), v.takeProfit, exit)) return exit;
    if (a.Has("slippage") && !IntArg(c, s, "--slippage", a.options.at("slippage"), v.slippage, exit)) return exit;
    if (a.Has("magic") && !IntArg(c, s, "--magic", a.options.at("magic"), v.magic, exit)) return exit;
    std::string label = std::string(kind.title) + " " + symbol + " " + a.positionals[1];
    if (takesPrice) label += " at " + a.positionals[2];
    if (KindCarries(kind, Slot::PricePoints)) {
        int32_t digits = DefaultDigits(symbol);
        if (a.Has("digits") && !IntArg(c, s, "--digits", a.options.at("digits"), digits, exit)) return exit;
        bool exact = true;
        if (!PriceToPoints(v.price, digits, v.pricePoints, exact)) {
            return Usage(c, s, "PRICE " + a.positionals[2] + " with " + std::to_string(digits) +
                                   " digits gives no whole number of points in the int range (--digits 0..9)");
        }
        if (!exact) {
            c.Err("talvin " + s.name + ": PRICE " + a.positionals[2] + " is rounded to " +
                  std::to_string(v.pricePoints) + " points of " + std::to_string(digits) + " digits\n");
        }
        label += " (" + std::to_string(v.pricePoints) + " points)";
    }
    const Exports* api = c.Api();
    if (!api) return EXIT_NO_LIBRARY;
    const NewPosArgs n = BuildNewPos(kind, v);
    c.MarkJournal();
    const int32_t r = api->NewPos(symbol.c_str(), n.type, n.intParam, n.real1, n.real2, n.real3);
    return TradeOutcome(c, s, label, r, true);
}

int RunModify(Context& c, const Subcommand& s, const ParsedArgs& a) {
    int exit = 0;
    int32_t ticket = 0;
    double price = 0, sl = 0, tp = 0;
    if (!IntArg(c, s, "TICKET", a.positionals[0], ticket, exit) ||
        !RealArg(c, s, "PRICE", a.positionals[1], price, exit) ||
        !RealArg(c, s, "SL", a.positionals[2], sl, exit) || !RealArg(c, s, "TP", a.positionals[3], tp, exit)) {
        return exit;
    }
    const Exports* api = c.Api();
    if (!api) return EXIT_NO_LIBRARY;
    c.MarkJournal();
    const int32_t r = api->ModifyOrder(ticket, price, sl, tp);
    return TradeOutcome(c, s, "modify " + std::to_string(ticket), r, false);
}

int RunClose(Context& c, const Subcommand& s, const ParsedArgs& a) {
    int exit = 0;
    int32_t ticket = 0, slippage = 0;
    double lots = 0;
    if (!IntArg(c, s, "TICKET", a.positionals[0], ticket, exit)) return exit;
    if (a.Has("slippage") && !a.Has("lots")) {
        return Usage(c, s, "--slippage goes with --lots (a plain close carries no slippage)");
    }
    if (a.Has("lots") && !RealArg(c, s, "--lots", a.options.at("lots"), lots, exit)) return exit;
    if (a.Has("slippage") && !IntArg(c, s, "--slippage", a.options.at("slippage"), slippage, exit)) return exit;
    const Exports* api = c.Api();
    if (!api) return EXIT_NO_LIBRARY;
    if (a.Has("lots")) {
        c.MarkJournal();
        const int32_t r = api->ClosePosParam(ticket, slippage, lots);
        return TradeOutcome(c, s, "close " + std::to_string(ticket) + " " + a.options.at("lots") + " lots", r, false);
    }
    c.MarkJournal();
    const int32_t r = api->ClosePos(ticket);
    return TradeOutcome(c, s, "close " + std::to_string(ticket), r, false);
}

int RunDelete(Context& c, const Subcommand& s, const ParsedArgs& a) {
    int exit = 0;
    int32_t ticket = 0;
    if (!IntArg(c, s, "TICKET", a.positionals[0], ticket, exit)) return exit;
    const Exports* api = c.Api();
    if (!api) return EXIT_NO_LIBRARY;
    c.MarkJournal();
    const int32_t r = api->DeletePos(ticket);
    return TradeOutcome(c, s, "delete " + std::to_string(ticket), r, false);
}

}  // namespace talvin::tool
