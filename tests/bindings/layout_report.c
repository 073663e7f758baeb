/*
 * layout_report.c - the C header's account of the three records, for
 * check_bindings.py to hold the other languages' bindings against: every
 * field by both its names with offset and size ("layout RECORD NAME OFFSET
 * SIZE"), then what a host reads through each name from the records that
 * stub_library.c fills ("value RECORD INDEX NAME VALUE").
 */
#include <stddef.h>
#include <stdio.h>

#include "talvin2.h"

#if !TALVIN_HOST_FIELD_NAMES
#  error "the report needs both name sets"
#endif

#define BAR_NUMBERS(X) X(barTime) X(time) X(barValue1) X(open) X(barValue2) X(high) \
    X(barValue3) X(low) X(barValue4) X(close) X(barExtra) X(volume)
#define BAR_FIELDS(X) BAR_NUMBERS(X) X(hostSpare)
#define POSITION_NUMBERS(X) X(posNumber1) X(ticket) X(posClearedInt) X(posWord1) X(type) \
    X(posWord2) X(reason) X(posNumber2) X(magic) X(posTime1) X(openTime) X(posValue1) X(lots) \
    X(posTime2) X(closeTime) X(posValue2) X(openPrice) X(posValue3) X(stopLoss) \
    X(posValue4) X(takeProfit) X(posValue5) X(closePrice) X(posValue6) X(profit)
#define POSITION_FIELDS(X) POSITION_NUMBERS(X) X(posText) X(symbol) X(posCleared1) \
    X(posCleared2) X(posTrailer)
#define ACCOUNT_FIELDS(X) X(accountValue1) X(balance) X(accountValue2) X(equity) \
    X(accountValue3) X(margin) X(accountValue4) X(freeMargin)

#define LAYOUT(record, type, name) \
    printf("layout %s %s %u %u\n", record, #name, (unsigned)offsetof(type, name), \
           (unsigned)sizeof(((type*)0)->name));
#define BAR_LAYOUT(name) LAYOUT("bar", TalvinBar, name)
#define POSITION_LAYOUT(name) LAYOUT("position", TalvinPosition, name)
#define ACCOUNT_LAYOUT(name) LAYOUT("account", TalvinAccount, name)

#define VALUE(record, k, var, name) printf("value %s %d %s %.17g\n", record, k, #name, (double)(var).name);
#define BAR_VALUE(name) VALUE("bar", k, bars[k], name)
#define POSITION_VALUE(name) VALUE("position", k, positions[k], name)
#define ACCOUNT_VALUE(name) VALUE("account", 0, account, name)

int main(void) {
    TalvinBar bars[3];
    TalvinPosition positions[2];
    TalvinAccount account;
    int k, n;

    printf("size bar %u\nsize position %u\nsize account %u\n", (unsigned)sizeof(TalvinBar),
           (unsigned)sizeof(TalvinPosition), (unsigned)sizeof(TalvinAccount));
    BAR_FIELDS(BAR_LAYOUT)
    POSITION_FIELDS(POSITION_LAYOUT)
    ACCOUNT_FIELDS(ACCOUNT_LAYOUT)

    n = HistoryKot("EUR/USD", 60, 3, bars);
    for (k = 0; k < n; ++k) { BAR_NUMBERS(BAR_VALUE) }
    n = OpenPos(positions);
    for (k = 0; k < n; ++k) {
        POSITION_NUMBERS(POSITION_VALUE)
        printf("value position %d posText %s\nvalue position %d symbol %s\n", k,
               positions[k].posText, k, positions[k].symbol);
    }
    Account(&account);
    ACCOUNT_FIELDS(ACCOUNT_VALUE)
    return 0;
}
