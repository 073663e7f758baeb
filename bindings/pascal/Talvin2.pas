{ Talvin2.pas - TALVIN2.dll for Delphi and Free Pascal hosts.

  The sixteen exports by name, the bar, position and account records with
  the byte layout of include/talvin2.h, the result codes, status bits and
  order types as constants, and a few helpers: LastError as a Unicode
  string, the status word as a set, array types large enough for any list
  the terminal can return.

  Delphi 2009 or later, or Free Pascal 3 in Delphi mode (which this unit
  sets for itself).
  The same unit serves a 64-bit host with the 64-bit TALVIN2.dll: x64 has
  one calling convention, stdcall is ignored there and the names are the
  same.

  Every text the library takes or gives is code page 1251; every time is a
  TDateTime (days since 1899-12-30, server time, no time zone applied). }
unit Talvin2;

{$IFDEF FPC}
  {$MODE DELPHI}
{$ENDIF}

interface

const
  TALVIN_DLL = 'TALVIN2.dll';

  { Results shared by many exports. }
  TALVIN_OK              = 0;
  TALVIN_TERMINAL_CLOSED = 999;  { no terminal window: journalled as well }
  TALVIN_NOT_FINISHED    = 101;  { the bridge advisor did not finish in time }
  TALVIN_NO_TERMINAL_DAT = 1;    { terminal.dat missing when the wait began }

  { Results of single exports. }
  TALVIN_START_FAILED           = -1;  { Start: the terminal is not ready; Finish: no window }
  TALVIN_NO_QUOTE               = -1;  { TikKot: no quote of the symbol }
  TALVIN_NEWPOS_NO_TERMINAL_DAT = -1;  { NewPos: terminal.dat missing, nothing posted }

  { Codes the library itself writes into the journal (protokol.dat). }
  TALVIN_JOURNAL_START_FAILED = -2;
  TALVIN_JOURNAL_NOT_STARTING = -3;
  TALVIN_JOURNAL_NO_PATH      = -5;
  TALVIN_JOURNAL_NO_QUOTE     = -6;
  TALVIN_JOURNAL_BAD_TYPE     = -7;  { NewPos: type outside 0..5, nothing posted }
  TALVIN_JOURNAL_BAD_SYMBOL   = -8;  { NewPos: symbol too long, nothing posted }
  TALVIN_JOURNAL_NULL_POINTER = -9;  { a record or output pointer was nil }
  TALVIN_JOURNAL_NOT_POSTED   = -10; { no access reached the block: nothing sent, a retry is safe }

  { Result of NewPos, ClosePos, ClosePosParam, ModifyOrder, DeletePos, ClearCash
    and Account when the control block (the account block for Account) could
    not be reached: nothing was written, and the journal says so. }
  TALVIN_NOT_POSTED = TALVIN_JOURNAL_NOT_POSTED;

  { Results and journal codes of a command that could not be trusted to its
    end. OpenPos and HistoryPos return a negative count when the list could
    not be had (-10 nothing sent, -13 asked for but not read): never
    size an array from it; TalvinListCount gives 0 for it. }
  TALVIN_JOURNAL_LATE_ANSWER  = -11; { journal only: a late answer to an earlier command }
  TALVIN_JOURNAL_UNANSWERED     = -12; { journal only: an earlier command given up unanswered }
  TALVIN_LIST_NOT_READ        = -13; { OpenPos, HistoryPos: the list could not be read }
  TALVIN_ACCOUNT_NOT_READ     = -14; { Account: command 3 sent, account block not read }
  TALVIN_JOURNAL_LOCK_TIMED_OUT   = -15; { journal only: the exchange went on without the lock, the wait ran out }
  TALVIN_JOURNAL_LOCK_UNAVAILABLE = -16; { journal only: the exchange lock could be neither opened nor made }

  { Status word bits (Diagnoz). }
  TALVIN_STATUS_TRADE_DISABLED   = 1;
  TALVIN_STATUS_NO_SERVER        = 2;
  TALVIN_STATUS_DLL_DISABLED     = 4;
  TALVIN_STATUS_LOW_BALANCE      = 8;
  TALVIN_STATUS_LIBRARY_DENIED   = 16;
  TALVIN_STATUS_NO_CONTROL_BLOCK = 32;   { produced by the library, never stored }
  TALVIN_STATUS_NO_TERMINAL      = 64;   { produced by the library, never stored }
  TALVIN_STATUS_NO_ADVISOR       = 128;

  { Order types: NewPos's Type and a position's OrderType (docs/protocol.md). }
  TALVIN_ORDER_BUY        = 0;
  TALVIN_ORDER_SELL       = 1;
  TALVIN_ORDER_BUY_LIMIT  = 2;
  TALVIN_ORDER_SELL_LIMIT = 3;
  TALVIN_ORDER_BUY_STOP   = 4;
  TALVIN_ORDER_SELL_STOP  = 5;
  TALVIN_ORDER_TYPE_COUNT = 6;

  { Why a record is in the history: its Reason. }
  TALVIN_REASON_CLOSED        = 0;  { ClosePos, or ClosePosParam of the whole volume }
  TALVIN_REASON_STOP_LOSS     = 1;
  TALVIN_REASON_TAKE_PROFIT   = 2;
  TALVIN_REASON_DELETED       = 3;  { DeletePos of a pending order }
  TALVIN_REASON_STOP_OUT      = 4;
  TALVIN_REASON_PARTLY_CLOSED = 5;  { ClosePosParam of part; the rest gets a new ticket }
  TALVIN_REASON_CANCELLED     = 6;  { a pending order with no free margin when it fired }
  TALVIN_REASON_COUNT         = 7;

  { The earlier names of the order types and reasons, so that hosts written
    with them still compile; C and Python know only the names above. }
  TALVIN_BUY        = TALVIN_ORDER_BUY;
  TALVIN_SELL       = TALVIN_ORDER_SELL;
  TALVIN_BUY_LIMIT  = TALVIN_ORDER_BUY_LIMIT;
  TALVIN_SELL_LIMIT = TALVIN_ORDER_SELL_LIMIT;
  TALVIN_BUY_STOP   = TALVIN_ORDER_BUY_STOP;
  TALVIN_SELL_STOP  = TALVIN_ORDER_SELL_STOP;
  TALVIN_CLOSED        = TALVIN_REASON_CLOSED;
  TALVIN_STOP_LOSS     = TALVIN_REASON_STOP_LOSS;
  TALVIN_TAKE_PROFIT   = TALVIN_REASON_TAKE_PROFIT;
  TALVIN_DELETED       = TALVIN_REASON_DELETED;
  TALVIN_STOP_OUT      = TALVIN_REASON_STOP_OUT;
  TALVIN_PARTLY_CLOSED = TALVIN_REASON_PARTLY_CLOSED;
  TALVIN_CANCELLED     = TALVIN_REASON_CANCELLED;

  { HistoryKot timeframes, minutes per bar; 0 is the terminal's own resolution. }
  TALVIN_M1  = 1;
  TALVIN_M5  = 5;
  TALVIN_M15 = 15;
  TALVIN_M30 = 30;
  TALVIN_H1  = 60;
  TALVIN_H4  = 240;
  TALVIN_D1  = 1440;
  TALVIN_W1  = 10080;
  TALVIN_MN1 = 43200;

  { The most records one call can copy. OpenPos and HistoryPos copy as
    many records as the advisor reports, at most what its block holds;
    HistoryKot no more than BarsWanted. The paper terminal and the reference
    advisor make blocks of 100000 bars and of 10000 positions per list; an
    advisor with larger blocks needs larger arrays. }
  TALVIN_MAX_BARS      = 100000;
  TALVIN_MAX_POSITIONS = 10000;
  { Their blocks' views are page-rounded: the arrays below have room for
    any count those views can hold, so a count an advisor writes wrongly
    cannot make the library copy past them. }
  TALVIN_POSITION_ROOM = 10012;
  TALVIN_BAR_ROOM      = 100010;

type
  { The records carry each field twice over the same bytes: by its protocol
    name (BarValue4, PosValue6, ...) in the first variant and by the name a
    host programmer expects (Close, Profit, ...) in the second. A position's
    order type is OrderType, Type being a reserved word. Inside a "with"
    statement on a record the second set hides routines of the same name
    (High, Low, Time, Close): name them with their unit there (System.High,
    SysUtils.Time). }

  { One bar of HistoryKot: 48 bytes. }
  TTalvinBar = packed record
    case Integer of
      0: (
        BarTime: TDateTime;             {  0: the bar's open time }
        BarValue1: Double;              {  8: open }
        BarValue2: Double;              { 16: high }
        BarValue3: Double;              { 24: low }
        BarValue4: Double;              { 32: close }
        BarExtra: Integer;              { 40: tick volume }
        HostSpare: array[0..3] of Byte  { 44: never written }
      );
      1: (
        Time: TDateTime;                {  0 }
        Open: Double;                   {  8 }
        High: Double;                   { 16 }
        Low: Double;                    { 24 }
        Close: Double;                  { 32 }
        Volume: Integer                 { 40 }
      );
  end;
  PTalvinBar = ^TTalvinBar;

  { One position or pending order of OpenPos / HistoryPos: 136 bytes. }
  TTalvinPosition = packed record
    case Integer of
      0: (
        PosNumber1: Integer;                  {   0: ticket }
        PosClearedInt: Integer;               {   4: always 0 }
        PosText: array[0..7] of AnsiChar;     {   8: symbol, at most 7 characters and #0 }
        PosWord1: SmallInt;                   {  16: order type }
        PosWord2: SmallInt;                   {  18: history: why it left (TALVIN_REASON_*) }
        PosNumber2: Integer;                  {  20: tag }
        PosTime1: TDateTime;                  {  24: open time }
        PosValue1: Double;                    {  32: lots }
        PosTime2: TDateTime;                  {  40: close time }
        PosValue2: Double;                    {  48: open price }
        PosValue3: Double;                    {  56: stop loss }
        PosValue4: Double;                    {  64: take profit }
        PosCleared1: array[0..7] of Byte;     {  72: always zero }
        PosCleared2: array[0..7] of Byte;     {  80: always zero }
        PosValue5: Double;                    {  88: close / current price }
        PosValue6: Double;                    {  96: profit }
        PosTrailer: array[0..31] of Byte      { 104: left as the host put it }
      );
      1: (
        Ticket: Integer;                      {   0 }
        ZeroInt: Integer;                     {   4: PosClearedInt }
        Symbol: array[0..7] of AnsiChar;      {   8 }
        OrderType: SmallInt;                  {  16 }
        Reason: SmallInt;                     {  18 }
        Magic: Integer;                       {  20 }
        OpenTime: TDateTime;                  {  24 }
        Lots: Double;                         {  32 }
        CloseTime: TDateTime;                 {  40 }
        OpenPrice: Double;                    {  48 }
        StopLoss: Double;                     {  56 }
        TakeProfit: Double;                   {  64 }
        ZeroBytes: array[0..15] of Byte;      {  72: PosCleared1 and PosCleared2 }
        ClosePrice: Double;                   {  88 }
        Profit: Double                        {  96 }
      );
  end;
  PTalvinPosition = ^TTalvinPosition;

  { The account of Account: 32 bytes. }
  TTalvinAccount = packed record
    case Integer of
      0: (
        AccountValue1: Double;   {  0: balance }
        AccountValue2: Double;   {  8: equity }
        AccountValue3: Double;   { 16: margin }
        AccountValue4: Double    { 24: free margin }
      );
      1: (
        Balance: Double;         {  0 }
        Equity: Double;          {  8 }
        Margin: Double;          { 16 }
        FreeMargin: Double       { 24 }
      );
  end;
  PTalvinAccount = ^TTalvinAccount;

  { Arrays for HistoryKot, OpenPos and HistoryPos. A full list is large
    (4.8 MB of bars, 1.3 MB of positions): allocate with New, not on the
    stack. }
  TTalvinBars = array[0..TALVIN_BAR_ROOM - 1] of TTalvinBar;
  PTalvinBars = ^TTalvinBars;
  TTalvinPositions = array[0..TALVIN_POSITION_ROOM - 1] of TTalvinPosition;
  PTalvinPositions = ^TTalvinPositions;

  { The status word as a set: flag k is bit 2^k. }
  TTalvinStatusFlag = (tsTradeDisabled, tsNoServer, tsDllDisabled, tsLowBalance,
                       tsLibraryDenied, tsNoControlBlock, tsNoTerminal, tsNoAdvisor);
  TTalvinStatus = set of TTalvinStatusFlag;

{ The exports, by name. }
function Start: Integer; stdcall; external TALVIN_DLL name 'Start';
function Finish: Integer; stdcall; external TALVIN_DLL name 'Finish';
function HistoryKot(Symbol: PAnsiChar; Timeframe, BarsWanted: Integer;
  Bars: PTalvinBar): Integer; stdcall; external TALVIN_DLL name 'HistoryKot';
function HistoryPos(Records: PTalvinPosition): Integer; stdcall; external TALVIN_DLL name 'HistoryPos';
function Account(Rec: PTalvinAccount): Integer; stdcall; external TALVIN_DLL name 'Account';
function TikKot(Symbol: PAnsiChar; var Bid, Ask: Double; var QuoteTime: TDateTime): Integer;
  stdcall; external TALVIN_DLL name 'TikKot';
function OpenPos(Records: PTalvinPosition): Integer; stdcall; external TALVIN_DLL name 'OpenPos';
function NewPos(Symbol: PAnsiChar; OrderType, IntParam: Integer;
  RealParam1, RealParam2, RealParam3: Double): Integer; stdcall; external TALVIN_DLL name 'NewPos';
function ClosePos(PosNumber: Integer): Integer; stdcall; external TALVIN_DLL name 'ClosePos';
function ClosePosParam(PosNumber, IntParam: Integer; RealParam1: Double): Integer;
  stdcall; external TALVIN_DLL name 'ClosePosParam';
function ClearCash: Integer; stdcall; external TALVIN_DLL name 'ClearCash';
function ModifyOrder(PosNumber: Integer; RealParam1, RealParam2, RealParam3: Double): Integer;
  stdcall; external TALVIN_DLL name 'ModifyOrder';
function LastError: PAnsiChar; stdcall; external TALVIN_DLL name 'LastError';
function DeletePos(PosNumber: Integer): Integer; stdcall; external TALVIN_DLL name 'DeletePos';
function Diagnoz: Integer; stdcall; external TALVIN_DLL name 'Diagnoz';
function LastTime: TDateTime; stdcall; external TALVIN_DLL name 'LastTime';

{ Helpers. }

{ Text of code page 1251 as a Unicode string, whatever the system's code page. }
function TalvinText(P: PAnsiChar): UnicodeString;
{ The last message of the journal, without the blanks and line end around it. }
function TalvinLastError: UnicodeString;
{ A status word (Diagnoz) as a set. }
function TalvinStatus(StatusWord: Integer): TTalvinStatus;
{ The symbol of a position record, as a string. }
function TalvinPositionSymbol(const P: TTalvinPosition): string;
{ The entry price of a pending order in points, as NewPos takes it
  (1.10250 on 5 digits is 110250). }
function TalvinPoints(Price: Double; Digits: Integer): Integer;
{ English name of an order type; '' for one outside 0..5. }
function TalvinOrderTypeName(OrderType: Integer): string;
{ The number of records a list call wrote, for SetLength: the result, or 0
  for a negative one (the list could not be had; TalvinListFailed tells).
  A closed terminal's 999 looks like a list of 999 records to these: call
  TalvinMarkList on the first record before OpenPos or HistoryPos and pass
  that record to the two-argument forms, which tell the two apart. }
function TalvinListCount(ListResult: Integer): Integer; overload;
function TalvinListCount(ListResult: Integer; const First: TTalvinPosition): Integer; overload;
{ True when an OpenPos or HistoryPos result says the list could not be had:
  a negative code; with the marked first record also a count for which no
  record was written (999, the terminal closed). }
function TalvinListFailed(ListResult: Integer): Boolean; overload;
function TalvinListFailed(ListResult: Integer; const First: TTalvinPosition): Boolean; overload;
{ Marks a record as not written: the library writes 0 into ZeroInt
  (PosClearedInt) of every record it copies. }
procedure TalvinMarkList(var First: TTalvinPosition);

implementation

function TalvinText(P: PAnsiChar): UnicodeString;
var
  Raw: RawByteString;
  N: Integer;
begin
  Result := '';
  if P = nil then
    Exit;
  N := 0;
  while P[N] <> #0 do
    Inc(N);
  SetString(Raw, P, N);
  { The bytes are 1251 whatever the host's code page: mark them so, and the
    conversion to Unicode reads them that way. }
  SetCodePage(Raw, 1251, False);
  Result := UnicodeString(Raw);
end;

function TalvinLastError: UnicodeString;
begin
  Result := TalvinText(LastError);
  while (Length(Result) > 0) and (Result[Length(Result)] <= ' ') do
    Delete(Result, Length(Result), 1);
  while (Length(Result) > 0) and (Result[1] <= ' ') do
    Delete(Result, 1, 1);
end;

function TalvinStatus(StatusWord: Integer): TTalvinStatus;
var
  F: TTalvinStatusFlag;
begin
  Result := [];
  for F := Low(TTalvinStatusFlag) to High(TTalvinStatusFlag) do
    if StatusWord and (1 shl Ord(F)) <> 0 then
      Include(Result, F);
end;

function TalvinPositionSymbol(const P: TTalvinPosition): string;
var
  S: AnsiString;
  N: Integer;
begin
  N := 0;
  while (N <= High(P.PosText)) and (P.PosText[N] <> #0) do
    Inc(N);
  SetString(S, PAnsiChar(@P.PosText[0]), N);
  Result := string(S);
end;

function TalvinPoints(Price: Double; Digits: Integer): Integer;
var
  Scale: Double;
  K: Integer;
begin
  Scale := 1;
  for K := 1 to Digits do
    Scale := Scale * 10;
  Result := Round(Price * Scale);
end;

function TalvinOrderTypeName(OrderType: Integer): string;
begin
  case OrderType of
    TALVIN_BUY: Result := 'buy';
    TALVIN_SELL: Result := 'sell';
    TALVIN_BUY_LIMIT: Result := 'buy limit';
    TALVIN_SELL_LIMIT: Result := 'sell limit';
    TALVIN_BUY_STOP: Result := 'buy stop';
    TALVIN_SELL_STOP: Result := 'sell stop';
  else
    Result := '';
  end;
end;

const
  LIST_MARK = -1;   { never in ZeroInt of a record the library wrote }

function TalvinListFailed(ListResult: Integer): Boolean;
begin
  Result := ListResult < 0;
end;

function TalvinListFailed(ListResult: Integer; const First: TTalvinPosition): Boolean;
begin
  Result := (ListResult < 0) or ((ListResult > 0) and (First.ZeroInt = LIST_MARK));
end;

function TalvinListCount(ListResult: Integer): Integer;
begin
  if ListResult < 0 then
    Result := 0
  else
    Result := ListResult;
end;

function TalvinListCount(ListResult: Integer; const First: TTalvinPosition): Integer;
begin
  if TalvinListFailed(ListResult, First) then
    Result := 0
  else
    Result := ListResult;
end;

procedure TalvinMarkList(var First: TTalvinPosition);
begin
  First.ZeroInt := LIST_MARK;
end;

end.
