/*
 * stub_library.c - a stand-in for TALVIN2.dll in native tests of the
 * bindings: the sixteen exports with the prototypes of include/talvin2.h,
 * every field of every record it fills set to a value of its own, and the
 * arguments of the last call kept in stub_* variables for the test to read
 * back. Built for Linux (no calling convention) and without the C library,
 * so that a Free Pascal program links it as it is.
 */
#include "talvin2.h"

int    stub_ordinal;        /* the export called last */
char   stub_symbol[32];
int    stub_int[3];
double stub_real[3];
/* Set by a test, as the library may answer: HistoryKot, HistoryPos and
   OpenPos then write stub_written records (whatever barsWanted says) and
   return stub_result. -1, the default, keeps the fixed answers below. */
int    stub_written = -1;
int    stub_result;

void stub_answer(int written, int result) {
    stub_written = written;
    stub_result = result;
}

static void Called(int ordinal, const char* symbol) {
    int k = 0;
    stub_ordinal = ordinal;
    if (symbol)
        for (; k < 31 && symbol[k]; ++k) stub_symbol[k] = symbol[k];
    stub_symbol[k] = 0;
}

/* Field f (in declaration order) of record k: k * 100 + f + 0.125. */
static double Value(int k, int f) { return k * 100 + f + 0.125; }

static void FillPosition(TalvinPosition* p, int k) {
    static const char* const symbols[2] = {"EURUSD", "GBPUSD"};
    int i;
    p->posNumber1 = k * 100 + 1;
    p->posClearedInt = 0;
    for (i = 0; i < 8; ++i) p->posText[i] = 0;
    for (i = 0; symbols[k % 2][i]; ++i) p->posText[i] = symbols[k % 2][i];
    p->posWord1 = (int16_t)(k * 100 + 3);
    p->posWord2 = (int16_t)(k * 100 + 4);
    p->posNumber2 = k * 100 + 5;
    p->posTime1 = Value(k, 6);
    p->posValue1 = Value(k, 7);
    p->posTime2 = Value(k, 8);
    p->posValue2 = Value(k, 9);
    p->posValue3 = Value(k, 10);
    p->posValue4 = Value(k, 11);
    for (i = 0; i < 8; ++i) p->posCleared1[i] = p->posCleared2[i] = 0;
    p->posValue5 = Value(k, 14);
    p->posValue6 = Value(k, 15);
}

int TALVIN_STDCALL Start(void) { Called(1, 0); return TALVIN_OK; }
int TALVIN_STDCALL Finish(void) { Called(2, 0); return TALVIN_OK; }

int TALVIN_STDCALL HistoryKot(const char* symbol, int timeframe, int barsWanted, TalvinBar* bars) {
    int k, n = barsWanted < 3 ? barsWanted : 3;
    Called(3, symbol);
    stub_int[0] = timeframe;
    stub_int[1] = barsWanted;
    if (stub_written >= 0) n = stub_written;
    for (k = 0; k < n; ++k) {
        bars[k].barTime = Value(k, 0);
        bars[k].barValue1 = Value(k, 1);
        bars[k].barValue2 = Value(k, 2);
        bars[k].barValue3 = Value(k, 3);
        bars[k].barValue4 = Value(k, 4);
        bars[k].barExtra = k * 100 + 5;
    }
    if (stub_written >= 0) return stub_result;
    return n < 0 ? 0 : n;
}

/* stub_written records, then stub_result. */
static int StubList(TalvinPosition* records) {
    int k;
    for (k = 0; k < stub_written; ++k) FillPosition(&records[k], k);
    return stub_result;
}

int TALVIN_STDCALL HistoryPos(TalvinPosition* records) {
    Called(4, 0);
    if (stub_written >= 0) return StubList(records);
    FillPosition(&records[0], 0);
    return 1;
}

int TALVIN_STDCALL Account(TalvinAccount* record) {
    Called(5, 0);
    record->accountValue1 = Value(0, 0);
    record->accountValue2 = Value(0, 1);
    record->accountValue3 = Value(0, 2);
    record->accountValue4 = Value(0, 3);
    return TALVIN_OK;
}

int TALVIN_STDCALL TikKot(const char* symbol, double* value1, double* value2, double* quoteTime) {
    Called(6, symbol);
    if (!symbol || symbol[0] != 'E') return TALVIN_NO_QUOTE;
    *value1 = 1.25;
    *value2 = 1.375;
    *quoteTime = 45000.5;
    return TALVIN_OK;
}

int TALVIN_STDCALL OpenPos(TalvinPosition* records) {
    Called(7, 0);
    if (stub_written >= 0) return StubList(records);
    FillPosition(&records[0], 0);
    FillPosition(&records[1], 1);
    return 2;
}

int TALVIN_STDCALL NewPos(const char* symbol, int type, int intParam, double realParam1,
                          double realParam2, double realParam3) {
    Called(8, symbol);
    stub_int[0] = type;
    stub_int[1] = intParam;
    stub_real[0] = realParam1;
    stub_real[1] = realParam2;
    stub_real[2] = realParam3;
    return TALVIN_OK;
}

int TALVIN_STDCALL ClosePos(int posNumber) { Called(9, 0); stub_int[0] = posNumber; return TALVIN_OK; }

int TALVIN_STDCALL ClosePosParam(int posNumber, int intParam, double realParam1) {
    Called(10, 0);
    stub_int[0] = posNumber;
    stub_int[1] = intParam;
    stub_real[0] = realParam1;
    return TALVIN_OK;
}

int TALVIN_STDCALL ClearCash(void) { Called(11, 0); return TALVIN_OK; }

int TALVIN_STDCALL ModifyOrder(int posNumber, double realParam1, double realParam2,
                               double realParam3) {
    Called(12, 0);
    stub_int[0] = posNumber;
    stub_real[0] = realParam1;
    stub_real[1] = realParam2;
    stub_real[2] = realParam3;
    return TALVIN_OK;
}

/* " Неверный тип ордера (ошибка: -7) " and the line end, as 1251 bytes. */
const char* TALVIN_STDCALL LastError(void) {
    Called(13, 0);
    return " \xCD\xE5\xE2\xE5\xF0\xED\xFB\xE9 \xF2\xE8\xEF \xEE\xF0\xE4\xE5\xF0\xE0"
           " (\xEE\xF8\xE8\xE1\xEA\xE0: -7) \r\n";
}

int TALVIN_STDCALL DeletePos(int posNumber) { Called(14, 0); stub_int[0] = posNumber; return TALVIN_OK; }
int TALVIN_STDCALL Diagnoz(void) { Called(15, 0); return TALVIN_STATUS_NO_SERVER | TALVIN_STATUS_NO_ADVISOR; }
double TALVIN_STDCALL LastTime(void) { Called(16, 0); return 45123.75; }
