//+------------------------------------------------------------------+
//| TalvinBridge.mq4 - the terminal side of TALVIN2.dll              |
//|                                                                  |
//| Put this file into MQL4\Experts and talvin-bridge.dll into       |
//| MQL4\Libraries, allow DLL imports and automated trading, and     |
//| attach the expert to one chart. It publishes the terminal's      |
//| state, quotes and account to the DLL on a millisecond timer and  |
//| carries out the commands of programs that use TALVIN2.dll.       |
//|                                                                  |
//| The same text compiles as C++ over a test header (the tests of   |
//| this project run it as a terminal over a simulated market), so   |
//| it keeps to what MQL4 and C++ share: plain ASCII, no long, no    |
//| arrays as parameters, no default string arguments.              |
//+------------------------------------------------------------------+
#ifdef __MQL4__
#property strict
#endif

// The inputs carry no comment on their own line: the Inputs tab would
// show that comment instead of the name mt4/README.md uses.
// TimerMs: step period in milliseconds.
// Slippage: points, for closing a whole position and for pending orders
//   (market orders and partial closes bring the host's own).
// PublishSymbols: terminal names, comma separated; empty: the Market Watch.
// SymbolRule: the broker's names: "*", "*.pro", "m*" ...
input int    TimerMs = 1;
input int    Slippage = 3;
input string PublishSymbols = "";
input string SymbolRule = "*";

// The protocol's codes this expert needs (include/talvin2_blocks.h,
// include/talvin2.h, mt4/talvin_bridge.h); a test compares them.
#define TALVIN_CMD_HISTORY          1
#define TALVIN_CMD_OPEN             2
#define TALVIN_CMD_ACCOUNT          3
#define TALVIN_CMD_BARS             5
#define TALVIN_CMD_NEW_BASE         6
#define TALVIN_CMD_NEW_LAST         11
#define TALVIN_CMD_MODIFY           12
#define TALVIN_CMD_CLOSE_PARAM      13
#define TALVIN_CMD_CLOSE            14
#define TALVIN_CMD_DELETE           15
#define TALVIN_QUOTE_RECORDS        100
#define TALVIN_BAR_RECORDS          100000
#define TALVIN_BRIDGE_OK            0
#define TALVIN_BRIDGE_OWNED         1
#define TALVIN_BRIDGE_BLOCKS_EXIST  2
#define TALVIN_BRIDGE_NO_BLOCKS     3
#define TALVIN_BRIDGE_NO_WINDOW     4
#define TALVIN_BRIDGE_BAD_RULE      5
#define TALVIN_BRIDGE_FIELD_TIMEFRAME 1
#define TALVIN_BRIDGE_FIELD_BARS      2
#define TALVIN_BRIDGE_FIELD_INTPARAM  3
#define TALVIN_BRIDGE_FIELD_TICKET    4
#define TALVIN_BRIDGE_FIELD_TAG       5
// MetaTrader 4's error codes the expert answers with itself.
#define TALVIN_ERR_INVALID_PARAMETERS 3
#define TALVIN_ERR_INVALID_PRICE      129
#define TALVIN_ERR_INVALID_VOLUME     131
#define TALVIN_ERR_PRICE_CHANGED      135
#define TALVIN_ERR_OFF_QUOTES         136
#define TALVIN_ERR_REQUOTE            138
#define TALVIN_ERR_CONTEXT_BUSY       146
#define TALVIN_ERR_INVALID_PARAMETER  4051
#define TALVIN_ERR_HISTORY_LOADING    4066
#define TALVIN_ERR_NO_HISTORY         4073
#define TALVIN_ERR_UNKNOWN_SYMBOL     4106
#define TALVIN_ERR_INVALID_TICKET     4108

// A refused trade is sent again this many times at most, a pause apart,
// and never after this long: the library waits 100 s for an answer.
const int TRADE_TRIES = 10;
const int TRADE_PAUSE_MS = 200;
const int TRADE_WAIT_MS = 20000;
// A history the terminal still loads is asked for again this many times,
// a pause apart, for this long at most.
const int HISTORY_TRIES = 10;
const int HISTORY_PAUSE_MS = 250;
const int HISTORY_WAIT_MS = 5000;

#ifdef __MQL4__
#import "talvin-bridge.dll"
#endif
int    TalvinBridgeVersion();
int    TalvinBridgeOpen(datetime chart, int chartWindow, string rule, datetime &owner);
int    TalvinBridgeClose(datetime chart);
int    TalvinBridgeState(datetime chart, int terminalTradeAllowed, int programTradeAllowed, int expertEnabled, int connected, int dllsAllowed, int librariesAllowed, datetime serverTime);
int    TalvinBridgeAccount(datetime chart, double balance, double equity, double margin, double freeMargin);
int    TalvinBridgeQuote(datetime chart, int index, string name, double bid, double ask, datetime time);
int    TalvinBridgePoolOrder(datetime chart, int ticket, int type, double lots, double openPrice, double stopLoss, double takeProfit);
int    TalvinBridgePool(datetime chart, int historyTotal, int lastHistoryTicket);
int    TalvinBridgeStep(datetime chart, int quoteCount);
int    TalvinBridgeSymbolIs(datetime chart, string name);
int    TalvinBridgeInt(datetime chart, int field);
double TalvinBridgeReal(datetime chart, int index);
int    TalvinBridgePosition(datetime chart, int ticket, string symbol, int type, int tag, datetime openTime, double lots, datetime closeTime, double openPrice, double stopLoss, double takeProfit, double price, double profit, double swap, double commission, string comment);
int    TalvinBridgeBar(datetime chart, datetime time, double open, double high, double low, double close, int volume);
int    TalvinBridgeAnswer(datetime chart, int errorCode, string note);
#ifdef __MQL4__
#import
#endif

// ChartID(): an 8-byte number, which datetime is in MQL4 and in C++ alike.
datetime g_chart = 0;
bool g_owner = false;
// The bars of a request, copied in one call (a static buffer: the size is
// known, and the bridge takes no more).
MqlRates g_rates[TALVIN_BAR_RECORDS];

//--- helpers ---------------------------------------------------------

void Answer(int code, string note)
{
   TalvinBridgeAnswer(g_chart, code, note);
}

string Trimmed(string text)
{
   int from = 0;
   int to = StringLen(text);
   while(from < to && StringGetCharacter(text, from) <= 32)
      from++;
   while(to > from && StringGetCharacter(text, to - 1) <= 32)
      to--;
   return StringSubstr(text, from, to - from);
}

// Puts a symbol into the Market Watch: MarketInfo and the time series
// serve no other.
bool Selected(string name)
{
   if(SymbolInfoInteger(name, SYMBOL_SELECT) != 0)
      return true;
   return SymbolSelect(name, true);
}

// Whether the terminal has all a trade or a quote of the symbol needs:
// digits, point and a bid and ask (a symbol just put into the Market Watch
// may have none yet).
bool Usable(string name)
{
   if(!Selected(name))
      return false;
   int digits = (int)MarketInfo(name, MODE_DIGITS);
   double point = MarketInfo(name, MODE_POINT);
   double bid = MarketInfo(name, MODE_BID);
   double ask = MarketInfo(name, MODE_ASK);
   return digits >= 0 && digits <= 8 && point > 0 && bid > 0 && ask > 0;
}

// The terminal's name of the command's symbol among all the server's, in
// the Market Watch and with prices; else the command is answered 4106 and
// the result is "".
string CommandSymbol()
{
   int total = SymbolsTotal(false);
   for(int i = 0; i < total; i++)
     {
      string name = SymbolName(i, false);
      if(TalvinBridgeSymbolIs(g_chart, name) != 0)
        {
         if(Usable(name))
            return name;
         Answer(TALVIN_ERR_UNKNOWN_SYMBOL, name + ": no prices in this terminal");
         return "";
        }
     }
   Answer(TALVIN_ERR_UNKNOWN_SYMBOL, "not in this terminal");
   return "";
}

// Where an order stands now: a buy closes at the bid, a sell at the ask;
// buy limits and stops watch the ask, sell limits and stops the bid.
double WatchPrice(string symbol, int type)
{
   if(type == OP_BUY || type == OP_SELLLIMIT || type == OP_SELLSTOP)
      return MarketInfo(symbol, MODE_BID);
   return MarketInfo(symbol, MODE_ASK);
}

// Lots rounded to the step; -1 when they lie more than 1% of a step away
// from a multiple (they passed through single precision on the way) or
// outside the symbol's minimum and maximum.
double StepLots(string symbol, double lots)
{
   double step = MarketInfo(symbol, MODE_LOTSTEP);
   if(step <= 0)
      step = 0.01;
   double steps = lots / step;
   double whole = MathRound(steps);
   if(!(MathAbs(steps - whole) <= 0.01))
      return -1;
   double rounded = NormalizeDouble(whole * step, 8);
   double least = MarketInfo(symbol, MODE_MINLOT);
   double most = MarketInfo(symbol, MODE_MAXLOT);
   if(rounded <= 0 || (least > 0 && rounded < least - step / 100) || (most > 0 && rounded > most + step / 100))
      return -1;
   return rounded;
}

// Refusals that may go away when tried again a moment later with a fresh
// price; only 146 for orders whose price is the host's.
bool WorthRetrying(int error, bool marketPrice)
{
   if(error == TALVIN_ERR_CONTEXT_BUSY)
      return true;
   return marketPrice && (error == TALVIN_ERR_INVALID_PRICE || error == TALVIN_ERR_PRICE_CHANGED ||
                          error == TALVIN_ERR_OFF_QUOTES || error == TALVIN_ERR_REQUOTE);
}

// Whether another try is due after `error` (the pause taken and the rates
// refreshed); tries counts those made.
bool TryAgain(int error, bool marketPrice, int tries, uint started)
{
   if(!WorthRetrying(error, marketPrice) || tries >= TRADE_TRIES)
      return false;
   if(GetTickCount() - started + (uint)TRADE_PAUSE_MS > (uint)TRADE_WAIT_MS)
      return false;
   Sleep(TRADE_PAUSE_MS);
   RefreshRates();
   return true;
}

string TypeName(int type)
{
   if(type == OP_BUY)       return "buy";
   if(type == OP_SELL)      return "sell";
   if(type == OP_BUYLIMIT)  return "buy limit";
   if(type == OP_SELLLIMIT) return "sell limit";
   if(type == OP_BUYSTOP)   return "buy stop";
   return "sell stop";
}

//--- the terminal's state ---------------------------------------------

int PublishQuote(int index, string name)
{
   if(!Usable(name))
      return 0;
   double bid = MarketInfo(name, MODE_BID);
   double ask = MarketInfo(name, MODE_ASK);
   datetime time = (datetime)MarketInfo(name, MODE_TIME);
   return TalvinBridgeQuote(g_chart, index, name, bid, ask, time) == 1 ? 1 : 0;
}

int PublishQuotes()
{
   int n = 0;
   if(StringLen(PublishSymbols) == 0)
     {
      int total = SymbolsTotal(true);
      for(int i = 0; i < total && n < TALVIN_QUOTE_RECORDS; i++)
         n += PublishQuote(n, SymbolName(i, true));
      return n;
     }
   string rest = PublishSymbols;
   while(StringLen(rest) > 0 && n < TALVIN_QUOTE_RECORDS)
     {
      int comma = StringFind(rest, ",", 0);
      string name = rest;
      // StringSubstr(s, 0, 0) is the whole of s in MQL4, not "".
      if(comma == 0)
         name = "";
      else if(comma > 0)
         name = StringSubstr(rest, 0, comma);
      if(comma >= 0)
         rest = StringSubstr(rest, comma + 1, -1);
      else
         rest = "";
      name = Trimmed(name);
      if(StringLen(name) > 0)
         n += PublishQuote(n, name);
     }
   return n;
}

void PublishState()
{
   // Not IsTradeAllowed(): it is false while the trade context is busy too.
   // IsDllsAllowed() is true in any expert that got this far.
   TalvinBridgeState(g_chart, TerminalInfoInteger(TERMINAL_TRADE_ALLOWED) != 0 ? 1 : 0,
                     MQLInfoInteger(MQL_TRADE_ALLOWED) != 0 ? 1 : 0, IsExpertEnabled() ? 1 : 0,
                     IsConnected() ? 1 : 0, IsDllsAllowed() ? 1 : 0, IsLibrariesAllowed() ? 1 : 0, TimeCurrent());
   TalvinBridgeAccount(g_chart, AccountBalance(), AccountEquity(), AccountMargin(), AccountFreeMargin());
}

// The order pool, cheaply: the DLL compares it with the lists it wrote, so
// that fills, stop losses and take profits of the server between two
// requests of the library are asked for again.
void PublishPool()
{
   int total = OrdersTotal();
   for(int i = 0; i < total; i++)
      if(OrderSelect(i, SELECT_BY_POS, MODE_TRADES))
         TalvinBridgePoolOrder(g_chart, OrderTicket(), OrderType(), OrderLots(), OrderOpenPrice(), OrderStopLoss(),
                               OrderTakeProfit());
   int history = OrdersHistoryTotal();
   int last = 0;
   if(history > 0 && OrderSelect(history - 1, SELECT_BY_POS, MODE_HISTORY))
      last = OrderTicket();
   TalvinBridgePool(g_chart, history, last);
}

//--- the lists ----------------------------------------------------------

void HandSelected(string symbol)
{
   double price = OrderClosePrice();
   if(OrderCloseTime() == 0)
      price = WatchPrice(symbol, OrderType());
   TalvinBridgePosition(g_chart, OrderTicket(), symbol, OrderType(), OrderMagicNumber(), OrderOpenTime(),
                        OrderLots(), OrderCloseTime(), OrderOpenPrice(), OrderStopLoss(), OrderTakeProfit(),
                        price, OrderProfit(), OrderSwap(), OrderCommission(), OrderComment());
}

void SendOpen()
{
   int total = OrdersTotal();
   for(int i = 0; i < total; i++)
      if(OrderSelect(i, SELECT_BY_POS, MODE_TRADES))
         HandSelected(OrderSymbol());
   Answer(0, "");
}

// As far as the terminal's History tab reaches; the bridge leaves out
// balance and credit records.
void SendHistory()
{
   int total = OrdersHistoryTotal();
   for(int i = 0; i < total; i++)
      if(OrderSelect(i, SELECT_BY_POS, MODE_HISTORY))
         HandSelected(OrderSymbol());
   Answer(0, "");
}

bool StandardTimeframe(int minutes)
{
   return minutes == 0 || minutes == 1 || minutes == 5 || minutes == 15 || minutes == 30 || minutes == 60 ||
          minutes == 240 || minutes == 1440 || minutes == 10080 || minutes == 43200;
}

// The newest bars in one CopyRates, so that no bar opening meanwhile tears
// the series. While the terminal still loads the history (4066, or no bars
// yet: the first request of a series no chart shows starts the download)
// the expert asks again a few times, a pause apart; a history still not
// there is answered with the terminal's code (the library hands an error
// code on to its host at once rather than asking again).
void SendBars()
{
   string symbol = CommandSymbol();
   if(StringLen(symbol) == 0)
      return;
   int timeframe = TalvinBridgeInt(g_chart, TALVIN_BRIDGE_FIELD_TIMEFRAME);
   int wanted = TalvinBridgeInt(g_chart, TALVIN_BRIDGE_FIELD_BARS);
   if(!StandardTimeframe(timeframe) || wanted < 1)
     {
      Answer(TALVIN_ERR_INVALID_PARAMETER, "timeframe " + IntegerToString(timeframe) + ", bars " + IntegerToString(wanted));
      return;
     }
   int count = wanted;
   if(count > TALVIN_BAR_RECORDS)
      count = TALVIN_BAR_RECORDS;
   int copied = 0;
   int error = 0;
   int tries = 0;
   uint started = GetTickCount();
   do
     {
      if(tries > 0)
         Sleep(HISTORY_PAUSE_MS);
      tries++;
      ResetLastError();
      copied = CopyRates(symbol, (ENUM_TIMEFRAMES)timeframe, 0, count, g_rates);
      error = GetLastError();
     }
   while((copied <= 0 || error == TALVIN_ERR_HISTORY_LOADING) && tries < HISTORY_TRIES &&
         GetTickCount() - started + (uint)HISTORY_PAUSE_MS <= (uint)HISTORY_WAIT_MS);
   if(copied <= 0 || error == TALVIN_ERR_HISTORY_LOADING)
     {
      if(error == 0)
         error = TALVIN_ERR_NO_HISTORY;
      Answer(error, symbol + ": history still loading or none (" + IntegerToString(tries) + " tries)");
      return;
     }
   for(int i = 0; i < copied; i++)
      TalvinBridgeBar(g_chart, g_rates[i].time, g_rates[i].open, g_rates[i].high, g_rates[i].low,
                      g_rates[i].close, (int)g_rates[i].tick_volume);
   string note = "";
   if(copied < wanted)
      note = IntegerToString(copied) + " of " + IntegerToString(wanted) +
             " bars: the terminal holds no more (Tools > Options > Charts > Max bars in chart)";
   Answer(0, note);
}

//--- trades ------------------------------------------------------------

void NewOrder(int type)
{
   string symbol = CommandSymbol();
   if(StringLen(symbol) == 0)
      return;
   int digits = (int)MarketInfo(symbol, MODE_DIGITS);
   double point = MarketInfo(symbol, MODE_POINT);
   double lots = StepLots(symbol, TalvinBridgeReal(g_chart, 1));
   if(lots <= 0)
     {
      Answer(TALVIN_ERR_INVALID_VOLUME, DoubleToString(TalvinBridgeReal(g_chart, 1), 8) + " lots");
      return;
     }
   double stopLoss = NormalizeDouble(TalvinBridgeReal(g_chart, 2), digits);
   double takeProfit = NormalizeDouble(TalvinBridgeReal(g_chart, 3), digits);
   int intParam = TalvinBridgeInt(g_chart, TALVIN_BRIDGE_FIELD_INTPARAM);
   int tag = TalvinBridgeInt(g_chart, TALVIN_BRIDGE_FIELD_TAG);
   bool market = type == OP_BUY || type == OP_SELL;
   double price = 0;
   int slippage = intParam;
   if(!market)
     {
      price = NormalizeDouble(intParam * point, digits);
      slippage = Slippage;
     }
   int ticket = -1;
   int error = 0;
   int tries = 0;
   uint started = GetTickCount();
   do
     {
      if(type == OP_BUY)
         price = MarketInfo(symbol, MODE_ASK);
      else if(type == OP_SELL)
         price = MarketInfo(symbol, MODE_BID);
      tries++;
      ResetLastError();
      ticket = OrderSend(symbol, type, lots, price, slippage, stopLoss, takeProfit, "TALVIN2", tag, 0, clrNONE);
      error = ticket < 0 ? GetLastError() : 0;
     }
   while(ticket < 0 && TryAgain(error, market, tries, started));
   if(ticket < 0)
     {
      Answer(error, "OrderSend " + TypeName(type) + " " + DoubleToString(lots, 2) + " " + symbol +
             (tries > 1 ? " (" + IntegerToString(tries) + " tries)" : ""));
      return;
     }
   double filled = price;
   if(OrderSelect(ticket, SELECT_BY_TICKET, MODE_TRADES))
      filled = OrderOpenPrice();
   Answer(0, "ticket " + IntegerToString(ticket) + ": " + TypeName(type) + " " + DoubleToString(lots, 2) + " " +
          symbol + " at " + DoubleToString(filled, digits));
}

// Selects an order still open or pending; answers 4108 when there is none.
bool SelectLive(int ticket)
{
   if(OrderSelect(ticket, SELECT_BY_TICKET, MODE_TRADES) && OrderCloseTime() == 0)
      return true;
   string why = "no such order";
   if(OrderSelect(ticket, SELECT_BY_TICKET, MODE_HISTORY))
      why = "closed already";
   Answer(TALVIN_ERR_INVALID_TICKET, "ticket " + IntegerToString(ticket) + ": " + why);
   return false;
}

void Modify()
{
   int ticket = TalvinBridgeInt(g_chart, TALVIN_BRIDGE_FIELD_TICKET);
   if(!SelectLive(ticket))
      return;
   int digits = (int)MarketInfo(OrderSymbol(), MODE_DIGITS);
   double price = OrderOpenPrice();
   double wanted = TalvinBridgeReal(g_chart, 1);
   if(OrderType() > OP_SELL && wanted > 0)
      price = NormalizeDouble(wanted, digits);
   double stopLoss = NormalizeDouble(TalvinBridgeReal(g_chart, 2), digits);
   double takeProfit = NormalizeDouble(TalvinBridgeReal(g_chart, 3), digits);
   int tries = 0;
   int error = 0;
   uint started = GetTickCount();
   bool done = false;
   do
     {
      tries++;
      ResetLastError();
      done = OrderModify(ticket, price, stopLoss, takeProfit, OrderExpiration(), clrNONE);
      error = done ? 0 : GetLastError();
     }
   while(!done && TryAgain(error, false, tries, started) && OrderSelect(ticket, SELECT_BY_TICKET, MODE_TRADES));
   if(!done)
     {
      Answer(error, "OrderModify " + IntegerToString(ticket));
      return;
     }
   Answer(0, "ticket " + IntegerToString(ticket) + " modified");
}

// The ticket under which the rest of a partly closed order goes on: the
// one whose comment says "from #ticket", or, where the server writes its
// own comments, the newest one of the same symbol, type, tag and open time.
int RestTicket(int ticket, string symbol, int type, int tag, datetime opened)
{
   string mark = "from #" + IntegerToString(ticket);
   int total = OrdersTotal();
   int alike = 0;
   for(int i = 0; i < total; i++)
     {
      if(!OrderSelect(i, SELECT_BY_POS, MODE_TRADES))
         continue;
      if(StringFind(OrderComment(), mark, 0) >= 0)
         return OrderTicket();
      if(OrderTicket() > ticket && OrderTicket() > alike && OrderSymbol() == symbol && OrderType() == type &&
         OrderMagicNumber() == tag && OrderOpenTime() == opened)
         alike = OrderTicket();
     }
   return alike;
}

void CloseOrder(int ticket, double lots, int slippage)
{
   string symbol = OrderSymbol();
   int type = OrderType();
   int tag = OrderMagicNumber();
   datetime opened = OrderOpenTime();
   int digits = (int)MarketInfo(symbol, MODE_DIGITS);
   double whole = OrderLots();
   double price = 0;
   int tries = 0;
   int error = 0;
   uint started = GetTickCount();
   bool done = false;
   do
     {
      price = WatchPrice(symbol, type);
      tries++;
      ResetLastError();
      done = OrderClose(ticket, lots, price, slippage, clrNONE);
      error = done ? 0 : GetLastError();
     }
   while(!done && TryAgain(error, true, tries, started));
   if(!done)
     {
      Answer(error, "OrderClose " + IntegerToString(ticket) + (tries > 1 ? " (" + IntegerToString(tries) + " tries)" : ""));
      return;
     }
   string note = "ticket " + IntegerToString(ticket) + ": " + DoubleToString(lots, 2) + " lots closed at " +
                 DoubleToString(price, digits);
   if(lots < whole - 0.000001)
      note = note + ", the other " + DoubleToString(whole - lots, 2) + " go on as ticket " +
             IntegerToString(RestTicket(ticket, symbol, type, tag, opened));
   Answer(0, note);
}

void ClosePart()
{
   int ticket = TalvinBridgeInt(g_chart, TALVIN_BRIDGE_FIELD_TICKET);
   if(!SelectLive(ticket))
      return;
   if(OrderType() > OP_SELL)
     {
      Answer(TALVIN_ERR_INVALID_PARAMETERS, "ticket " + IntegerToString(ticket) + " is a pending order: delete it");
      return;
     }
   double lots = StepLots(OrderSymbol(), TalvinBridgeReal(g_chart, 1));
   if(lots <= 0 || lots > OrderLots() + 0.000001)
     {
      Answer(TALVIN_ERR_INVALID_VOLUME, DoubleToString(TalvinBridgeReal(g_chart, 1), 8) + " lots of " +
             DoubleToString(OrderLots(), 2));
      return;
     }
   CloseOrder(ticket, lots, TalvinBridgeInt(g_chart, TALVIN_BRIDGE_FIELD_INTPARAM));
}

void CloseWhole()
{
   int ticket = TalvinBridgeInt(g_chart, TALVIN_BRIDGE_FIELD_TICKET);
   if(!SelectLive(ticket))
      return;
   if(OrderType() > OP_SELL)
     {
      Answer(TALVIN_ERR_INVALID_PARAMETERS, "ticket " + IntegerToString(ticket) + " is a pending order: delete it");
      return;
     }
   CloseOrder(ticket, OrderLots(), Slippage);
}

void DeleteOrder()
{
   int ticket = TalvinBridgeInt(g_chart, TALVIN_BRIDGE_FIELD_TICKET);
   if(!SelectLive(ticket))
      return;
   if(OrderType() <= OP_SELL)
     {
      Answer(TALVIN_ERR_INVALID_PARAMETERS, "ticket " + IntegerToString(ticket) + " is a position: close it");
      return;
     }
   int tries = 0;
   int error = 0;
   uint started = GetTickCount();
   bool done = false;
   do
     {
      tries++;
      ResetLastError();
      done = OrderDelete(ticket, clrNONE);
      error = done ? 0 : GetLastError();
     }
   while(!done && TryAgain(error, false, tries, started));
   if(!done)
     {
      Answer(error, "OrderDelete " + IntegerToString(ticket));
      return;
     }
   Answer(0, "ticket " + IntegerToString(ticket) + " deleted");
}

void Carry(int code)
{
   if(code == TALVIN_CMD_HISTORY)
      SendHistory();
   else if(code == TALVIN_CMD_OPEN)
      SendOpen();
   else if(code == TALVIN_CMD_ACCOUNT)
     {
      PublishState();
      Answer(0, "");
     }
   else if(code == TALVIN_CMD_BARS)
      SendBars();
   else if(code >= TALVIN_CMD_NEW_BASE && code <= TALVIN_CMD_NEW_LAST)
      NewOrder(code - TALVIN_CMD_NEW_BASE);
   else if(code == TALVIN_CMD_MODIFY)
      Modify();
   else if(code == TALVIN_CMD_CLOSE_PARAM)
      ClosePart();
   else if(code == TALVIN_CMD_CLOSE)
      CloseWhole();
   else if(code == TALVIN_CMD_DELETE)
      DeleteOrder();
   else
      Answer(TALVIN_ERR_INVALID_PARAMETER, "unknown command " + IntegerToString(code));
}

void Step()
{
   RefreshRates();
   PublishState();
   PublishPool();
   int code = TalvinBridgeStep(g_chart, PublishQuotes());
   if(code > 0)
      Carry(code);
}

//--- the expert's events ------------------------------------------------

string VersionText(int version)
{
   return IntegerToString(version / 10000) + "." + IntegerToString(version / 100 % 100) + "." +
          IntegerToString(version % 100);
}

int OnInit()
{
   g_chart = ChartID();
   datetime owner = 0;
   int result = TalvinBridgeOpen(g_chart, (int)ChartGetInteger(0, CHART_WINDOW_HANDLE), SymbolRule, owner);
   if(result == TALVIN_BRIDGE_OWNED)
     {
      Alert("TalvinBridge: the expert on chart " + IntegerToString(owner) +
            " serves TALVIN2.dll already; this one stays idle");
      return INIT_SUCCEEDED;
     }
   if(result != TALVIN_BRIDGE_OK)
     {
      string why = "a shared block could not be made";
      if(result == TALVIN_BRIDGE_BLOCKS_EXIST)
         why = "another program (a second terminal or advisor) holds the shared blocks";
      if(result == TALVIN_BRIDGE_NO_WINDOW)
         why = "the terminal window for TALVIN2.dll could not be made";
      if(result == TALVIN_BRIDGE_BAD_RULE)
         why = "SymbolRule needs exactly one '*', e.g. *.pro";
      Alert("TalvinBridge: " + why);
      return INIT_FAILED;
     }
   // Without its timer the expert would hold the blocks and never answer.
   ResetLastError();
   if(!EventSetMillisecondTimer(TimerMs))
     {
      int error = GetLastError();
      TalvinBridgeClose(g_chart);
      Alert("TalvinBridge: the timer of " + IntegerToString(TimerMs) + " ms did not start (error " +
            IntegerToString(error) + "); TALVIN2.dll is not served");
      return INIT_FAILED;
     }
   g_owner = true;
   string published = PublishSymbols;
   if(StringLen(published) == 0)
      published = "the Market Watch";
   Print("TalvinBridge " + VersionText(TalvinBridgeVersion()) + " serves TALVIN2.dll from chart " +
         IntegerToString(g_chart) + " (" + Symbol() + "), every " + IntegerToString(TimerMs) +
         " ms; quotes of " + published);
   Step();
   return INIT_SUCCEEDED;
}

void OnDeinit(const int reason)
{
   if(!g_owner)
      return;
   EventKillTimer();
   TalvinBridgeClose(g_chart);
   g_owner = false;
   Print("TalvinBridge: closed, deinitialisation reason " + IntegerToString(reason));
}

void OnTimer()
{
   if(g_owner)
      Step();
}

void OnTick()
{
}
