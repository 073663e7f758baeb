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

input int    TimerMs = 1;            // step period in milliseconds
input int    Slippage = 3;           // points, for closes (orders bring their own)
input string PublishSymbols = "";    // terminal names, comma separated; empty: Market Watch
input string SymbolRule = "*";       // the broker's names: "*", "*.pro", "m*" ...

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
#define TALVIN_ERR_INVALID_VOLUME     131
#define TALVIN_ERR_INVALID_PARAMETER  4051
#define TALVIN_ERR_NO_HISTORY         4073
#define TALVIN_ERR_UNKNOWN_SYMBOL     4106
#define TALVIN_ERR_INVALID_TICKET     4108

#ifdef __MQL4__
#import "talvin-bridge.dll"
#endif
int    TalvinBridgeOpen(int chart, string rule, int &owner);
int    TalvinBridgeClose(int chart);
int    TalvinBridgeState(int chart, int tradeAllowed, int connected, int dllsAllowed, int librariesAllowed, datetime serverTime);
int    TalvinBridgeAccount(int chart, double balance, double equity, double margin, double freeMargin);
int    TalvinBridgeQuote(int chart, int index, string name, double bid, double ask, datetime time);
int    TalvinBridgePoolOrder(int chart, int ticket, int type, double lots, double openPrice, double stopLoss, double takeProfit);
int    TalvinBridgePool(int chart, int historyTotal, int lastHistoryTicket);
int    TalvinBridgeStep(int chart, int quoteCount);
int    TalvinBridgeSymbolIs(int chart, string name);
int    TalvinBridgeInt(int chart, int field);
double TalvinBridgeReal(int chart, int index);
int    TalvinBridgePosition(int chart, int ticket, string symbol, int type, int tag, datetime openTime, double lots, datetime closeTime, double openPrice, double stopLoss, double takeProfit, double price, double profit, string comment);
int    TalvinBridgeBar(int chart, datetime time, double open, double high, double low, double close, int volume);
int    TalvinBridgeAnswer(int chart, int errorCode, string note);
#ifdef __MQL4__
#import
#endif

int  g_chart = 0;
bool g_owner = false;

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

// The terminal's name of the command's symbol, or "".
string CommandSymbol()
{
   int total = SymbolsTotal(false);
   for(int i = 0; i < total; i++)
     {
      string name = SymbolName(i, false);
      if(TalvinBridgeSymbolIs(g_chart, name) != 0)
         return name;
     }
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
// from a multiple (they passed through single precision on the way).
double StepLots(string symbol, double lots)
{
   double step = MarketInfo(symbol, MODE_LOTSTEP);
   if(step <= 0)
      step = 0.01;
   double steps = lots / step;
   double whole = MathRound(steps);
   if(MathAbs(steps - whole) > 0.01)
      return -1;
   return NormalizeDouble(whole * step, 8);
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
   double bid = MarketInfo(name, MODE_BID);
   double ask = MarketInfo(name, MODE_ASK);
   datetime time = (datetime)MarketInfo(name, MODE_TIME);
   TalvinBridgeQuote(g_chart, index, name, bid, ask, time);
   return 1;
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
      if(comma >= 0)
        {
         name = StringSubstr(rest, 0, comma);
         rest = StringSubstr(rest, comma + 1, -1);
        }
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
   TalvinBridgeState(g_chart, IsTradeAllowed() ? 1 : 0, IsConnected() ? 1 : 0, IsDllsAllowed() ? 1 : 0,
                     IsLibrariesAllowed() ? 1 : 0, TimeCurrent());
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
                        price, OrderProfit(), OrderComment());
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

void SendBars()
{
   string symbol = CommandSymbol();
   if(StringLen(symbol) == 0)
     {
      Answer(TALVIN_ERR_UNKNOWN_SYMBOL, "not in this terminal");
      return;
     }
   int timeframe = TalvinBridgeInt(g_chart, TALVIN_BRIDGE_FIELD_TIMEFRAME);
   int wanted = TalvinBridgeInt(g_chart, TALVIN_BRIDGE_FIELD_BARS);
   if(!StandardTimeframe(timeframe) || wanted < 1)
     {
      Answer(TALVIN_ERR_INVALID_PARAMETER, "timeframe " + IntegerToString(timeframe) + ", bars " + IntegerToString(wanted));
      return;
     }
   ResetLastError();
   int available = iBars(symbol, timeframe);
   if(available <= 0)
     {
      int error = GetLastError();
      Answer(error != 0 ? error : TALVIN_ERR_NO_HISTORY, symbol);
      return;
     }
   int count = wanted;
   if(count > available)
      count = available;
   for(int shift = count - 1; shift >= 0; shift--)
      TalvinBridgeBar(g_chart, iTime(symbol, timeframe, shift), iOpen(symbol, timeframe, shift),
                      iHigh(symbol, timeframe, shift), iLow(symbol, timeframe, shift),
                      iClose(symbol, timeframe, shift), (int)iVolume(symbol, timeframe, shift));
   Answer(0, "");
}

//--- trades ------------------------------------------------------------

void NewOrder(int type)
{
   string symbol = CommandSymbol();
   if(StringLen(symbol) == 0)
     {
      Answer(TALVIN_ERR_UNKNOWN_SYMBOL, "not in this terminal");
      return;
     }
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
   double price = 0;
   int slippage = intParam;
   if(type == OP_BUY)
      price = MarketInfo(symbol, MODE_ASK);
   else if(type == OP_SELL)
      price = MarketInfo(symbol, MODE_BID);
   else
     {
      price = NormalizeDouble(intParam * point, digits);
      slippage = Slippage;
     }
   ResetLastError();
   int ticket = OrderSend(symbol, type, lots, price, slippage, stopLoss, takeProfit, "TALVIN2", tag, 0, clrNONE);
   if(ticket < 0)
     {
      Answer(GetLastError(), "OrderSend " + TypeName(type) + " " + DoubleToString(lots, 2) + " " + symbol);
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
   ResetLastError();
   if(!OrderModify(ticket, price, stopLoss, takeProfit, 0, clrNONE))
     {
      Answer(GetLastError(), "OrderModify " + IntegerToString(ticket));
      return;
     }
   Answer(0, "ticket " + IntegerToString(ticket) + " modified");
}

// The ticket under which the rest of a partly closed order goes on.
int RestTicket(int ticket)
{
   string mark = "from #" + IntegerToString(ticket);
   int total = OrdersTotal();
   for(int i = 0; i < total; i++)
      if(OrderSelect(i, SELECT_BY_POS, MODE_TRADES) && StringFind(OrderComment(), mark, 0) >= 0)
         return OrderTicket();
   return 0;
}

void CloseOrder(int ticket, double lots, int slippage)
{
   string symbol = OrderSymbol();
   int digits = (int)MarketInfo(symbol, MODE_DIGITS);
   double whole = OrderLots();
   double price = WatchPrice(symbol, OrderType());
   ResetLastError();
   if(!OrderClose(ticket, lots, price, slippage, clrNONE))
     {
      Answer(GetLastError(), "OrderClose " + IntegerToString(ticket));
      return;
     }
   string note = "ticket " + IntegerToString(ticket) + ": " + DoubleToString(lots, 2) + " lots closed at " +
                 DoubleToString(price, digits);
   if(lots < whole - 0.000001)
      note = note + ", the other " + DoubleToString(whole - lots, 2) + " go on as ticket " +
             IntegerToString(RestTicket(ticket));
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
   ResetLastError();
   if(!OrderDelete(ticket, clrNONE))
     {
      Answer(GetLastError(), "OrderDelete " + IntegerToString(ticket));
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

int OnInit()
{
   g_chart = WindowHandle(Symbol(), Period());
   int owner = 0;
   int result = TalvinBridgeOpen(g_chart, SymbolRule, owner);
   if(result == TALVIN_BRIDGE_OWNED)
     {
      Alert("TalvinBridge: the expert on chart window " + IntegerToString(owner) +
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
   g_owner = true;
   Step();
   EventSetMillisecondTimer(TimerMs);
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
