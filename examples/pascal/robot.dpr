{ robot.dpr - a small console trading robot on TALVIN2.dll.

  It starts the terminal, looks at the market and the account, places a
  market buy and a pending buy limit, sets the buy's stop loss and take
  profit, closes part of it and then the rest, deletes the order, and shows
  the history and the journal.

    robot              the whole path, then Finish
    robot STEP...      only those steps, in the order given; the terminal
                       keeps what earlier runs did (each step finds its
                       position in OpenPos), so a run can be taken apart
    robot --exact ...  also prints every record in full ("= " lines: reals
                       with 17 digits, times as Unix seconds) for a program
                       that checks them

  Steps: start status time quote bars account buy buy-limit positions
  modify part-close close delete history journal clear-cash finish.

  Build: Free Pascal  fpc -Fu../../bindings/pascal robot.dpr   (-Twin64 for 64 bits)
         Delphi       dcc32 -U..\..\bindings\pascal robot.dpr   (dcc64 for 64 bits)
  and put TALVIN2.dll of the same width and terminal.dat (the terminal's
  path) beside it. tests/wine/e2e_pascal.sh shows a cross build on Linux. }
program robot;

{$IFDEF FPC}
  {$MODE DELPHI}
{$ENDIF}
{$APPTYPE CONSOLE}

uses
  SysUtils, Talvin2;

const
  SYMBOL = 'EUR/USD';
  BLOCK_SYMBOL = 'EURUSD';   { how position records name it }
  DIGITS = 5;
  BUY_LOTS = 0.20;
  LIMIT_LOTS = 0.10;
  LIMIT_PRICE = 1.09000;
  STOP_LOSS = 1.09500;
  TAKE_PROFIT = 1.12000;
  PART_LOTS = 0.05;
  BARS_WANTED = 5;
  { What every record array is filled with before a call: the library must
    leave the host's own bytes alone. }
  HOST_FILL = $A5;

var
  Exact: Boolean;
  Failures: Integer;
  Inv: TFormatSettings;   { fixed text whatever the regional settings }

{ ---- printing ---------------------------------------------------------- }

function Real17(X: Double): string;
begin
  Result := FloatToStrF(X, ffGeneral, 17, 0, Inv);
end;

function UnixOf(T: TDateTime): Int64;
begin
  Result := Round((T - 25569.0) * 86400.0);
end;

function When(T: TDateTime): string;
begin
  Result := FormatDateTime('yyyy-mm-dd hh:nn:ss', T, Inv);
end;

function HexOf(const Bytes; Count: Integer): string;
var
  P: PByte;
  K: Integer;
begin
  Result := '';
  P := @Bytes;
  for K := 0 to Count - 1 do
  begin
    Result := Result + IntToHex(P^, 2);
    Inc(P);
  end;
end;

procedure ExactLine(const S: string);
begin
  if Exact then
    Writeln('= ', S);
end;

{ The library hands back the host's floating-point state as it found it. }
procedure ExactFloatState;
begin
  ExactLine(Format('fpu %s %s', [IntToHex(Get8087CW, 4), IntToHex(GetMXCSR, 4)], Inv));
end;

procedure Outcome(const What: string; Code: Integer);
begin
  ExactLine(Format('result %s %d', [What, Code], Inv));
  ExactFloatState;
  if Code = TALVIN_OK then
    Writeln(What, ': done')
  else
  begin
    Inc(Failures);
    Writeln(What, ': failed with ', Code, ' (', TalvinLastError, ')');
  end;
end;

procedure ShowPosition(const List: string; K: Integer; const P: TTalvinPosition);
begin
  Writeln(Format('%7d  %-7s %-10s %5.2f  %s  %8.5f  sl %8.5f  tp %8.5f  now %8.5f  %8.2f',
    [P.Ticket, TalvinPositionSymbol(P), TalvinOrderTypeName(P.OrderType), P.Lots,
     When(P.OpenTime), P.OpenPrice, P.StopLoss, P.TakeProfit, P.ClosePrice, P.Profit], Inv));
  ExactLine(Format('%s %d %d %s %d %d %d %d %s %d %s %s %s %s %s %d %s %s %s %s',
    [List, K, P.Ticket, TalvinPositionSymbol(P), P.OrderType, P.Reason, P.Magic,
     UnixOf(P.OpenTime), Real17(P.Lots), UnixOf(P.CloseTime), Real17(P.OpenPrice),
     Real17(P.StopLoss), Real17(P.TakeProfit), Real17(P.ClosePrice), Real17(P.Profit),
     P.PosClearedInt, HexOf(P.PosCleared1, 8) + HexOf(P.PosCleared2, 8),
     HexOf(P.PosTrailer, SizeOf(P.PosTrailer)), Real17(P.OpenTime), Real17(P.CloseTime)], Inv));
end;

{ ---- the lists --------------------------------------------------------- }

var
  Positions: PTalvinPositions;   { big: on the heap }
  Bars: PTalvinBars;

{ OpenPos (Open) or HistoryPos into Positions; the count. }
function ReadList(Open: Boolean): Integer;
begin
  FillChar(Positions^, SizeOf(TTalvinPositions), HOST_FILL);
  if Open then
    Result := OpenPos(@Positions^[0])
  else
    Result := HistoryPos(@Positions^[0]);
  ExactFloatState;
end;

procedure ShowList(Open: Boolean);
var
  N, K: Integer;
  List: string;
begin
  N := ReadList(Open);
  if Open then List := 'open' else List := 'history';
  ExactLine(Format('%s_count %d', [List, N], Inv));
  if (N < 0) or (N > TALVIN_MAX_POSITIONS) then
  begin
    Inc(Failures);
    Writeln(List, ': ', N, ' records? ', TalvinLastError);
    Exit;
  end;
  Writeln(Format('(%d %s records)', [N, List], Inv));
  for K := 0 to N - 1 do
    ShowPosition(List, K, Positions^[K]);
end;

{ The highest ticket of our symbol with that order type, 0 when none: how a
  robot finds what it opened (NewPos tells no ticket). }
function FindTicket(OrderType: Integer): Integer;
var
  N, K: Integer;
begin
  Result := 0;
  N := ReadList(True);
  { No "with" here: a record field named OrderType would hide the parameter. }
  for K := 0 to N - 1 do
    if (Positions^[K].OrderType = OrderType) and
       (TalvinPositionSymbol(Positions^[K]) = BLOCK_SYMBOL) and (Positions^[K].Ticket > Result) then
      Result := Positions^[K].Ticket;
  if Result = 0 then
  begin
    Inc(Failures);
    Writeln('no ', TalvinOrderTypeName(OrderType), ' of ', BLOCK_SYMBOL, ' is open');
  end;
end;

{ ---- the steps --------------------------------------------------------- }

procedure StepStart;
begin
  Outcome('start', Start);
end;

procedure StepStatus;
var
  Word: Integer;
  Flags: TTalvinStatus;
  F: TTalvinStatusFlag;
  Names: string;
const
  FLAG_NAMES: array[TTalvinStatusFlag] of string = ('trade disabled', 'no server',
    'DLL calls disabled', 'low balance', 'library denied', 'no control block',
    'no terminal', 'no advisor');
begin
  Word := Diagnoz;
  Flags := TalvinStatus(Word);
  Names := '';
  for F := Low(TTalvinStatusFlag) to High(TTalvinStatusFlag) do
    if F in Flags then
      Names := Names + ' [' + FLAG_NAMES[F] + ']';
  if Flags = [] then
    Names := ' (ready to trade)';
  Writeln('status ', Word, Names);
  ExactLine(Format('status %d', [Word], Inv));
  ExactFloatState;
end;

procedure StepTime;
var
  T: TDateTime;
begin
  T := LastTime;
  Writeln('server time ', When(T));
  ExactLine(Format('time %d %s', [UnixOf(T), Real17(T)], Inv));
  ExactFloatState;
end;

procedure StepQuote;
var
  Bid, Ask: Double;
  T: TDateTime;
  R: Integer;
begin
  R := TikKot(SYMBOL, Bid, Ask, T);
  ExactFloatState;
  if R <> 0 then
  begin
    Inc(Failures);
    Writeln('no quote of ', SYMBOL, ': ', R, ' (', TalvinLastError, ')');
    Exit;
  end;
  Writeln(Format('%s  bid %.5f  ask %.5f  at %s', [SYMBOL, Bid, Ask, When(T)], Inv));
  ExactLine(Format('quote %s %s %s %d %s', [BLOCK_SYMBOL, Real17(Bid), Real17(Ask), UnixOf(T),
    Real17(T)], Inv));
end;

procedure StepBars;
var
  N, K: Integer;
begin
  FillChar(Bars^, SizeOf(TTalvinBar) * BARS_WANTED, HOST_FILL);
  N := HistoryKot(SYMBOL, TALVIN_H1, BARS_WANTED, @Bars^[0]);
  ExactFloatState;
  ExactLine(Format('bar_count %d', [N], Inv));
  if (N <= 0) or (N > BARS_WANTED) then
  begin
    Inc(Failures);
    Writeln('no bars: ', N, ' (', TalvinLastError, ')');
    Exit;
  end;
  Writeln(Format('%d H1 bars of %s, oldest first:', [N, SYMBOL], Inv));
  for K := 0 to N - 1 do
    with Bars^[K] do
    begin
      Writeln(Format('  %s  %.5f %.5f %.5f %.5f  %d', [When(Time), Open, High,
        Low, Close, Volume], Inv));
      ExactLine(Format('bar %d %d %s %s %s %s %d %s %s', [K, UnixOf(Time), Real17(Open),
        Real17(High), Real17(Low), Real17(Close), Volume,
        HexOf(HostSpare, SizeOf(HostSpare)), Real17(Time)], Inv));
    end;
end;

procedure StepAccount;
var
  A: TTalvinAccount;
  R: Integer;
begin
  FillChar(A, SizeOf(A), HOST_FILL);
  R := Account(@A);
  ExactFloatState;
  if R <> 0 then
  begin
    Inc(Failures);
    Writeln('no account: ', R, ' (', TalvinLastError, ')');
    Exit;
  end;
  Writeln(Format('balance %.2f  equity %.2f  margin %.2f  free margin %.2f',
    [A.Balance, A.Equity, A.Margin, A.FreeMargin], Inv));
  ExactLine(Format('account %s %s %s %s', [Real17(A.Balance), Real17(A.Equity),
    Real17(A.Margin), Real17(A.FreeMargin)], Inv));
end;

procedure StepBuy;
begin
  Outcome(Format('buy %s %.2f', [SYMBOL, BUY_LOTS], Inv),
    NewPos(SYMBOL, TALVIN_ORDER_BUY, 3, BUY_LOTS, 0, 0));
end;

procedure StepBuyLimit;
begin
  { A pending order's entry price goes in points (docs/protocol.md). }
  Outcome(Format('buy limit %s %.2f at %.5f', [SYMBOL, LIMIT_LOTS, LIMIT_PRICE], Inv),
    NewPos(SYMBOL, TALVIN_ORDER_BUY_LIMIT, TalvinPoints(LIMIT_PRICE, DIGITS), LIMIT_LOTS, 0, 0));
end;

procedure StepModify;
var
  Ticket: Integer;
begin
  Ticket := FindTicket(TALVIN_ORDER_BUY);
  if Ticket = 0 then Exit;
  Outcome(Format('modify %d sl %.5f tp %.5f', [Ticket, STOP_LOSS, TAKE_PROFIT], Inv),
    ModifyOrder(Ticket, 0, STOP_LOSS, TAKE_PROFIT));
end;

procedure StepPartClose;
var
  Ticket: Integer;
begin
  Ticket := FindTicket(TALVIN_ORDER_BUY);
  if Ticket = 0 then Exit;
  Outcome(Format('close %.2f lots of %d', [PART_LOTS, Ticket], Inv),
    ClosePosParam(Ticket, 3, PART_LOTS));
end;

procedure StepClose;
var
  Ticket: Integer;
begin
  Ticket := FindTicket(TALVIN_ORDER_BUY);
  if Ticket = 0 then Exit;
  Outcome(Format('close %d', [Ticket], Inv), ClosePos(Ticket));
end;

procedure StepDelete;
var
  Ticket: Integer;
begin
  Ticket := FindTicket(TALVIN_ORDER_BUY_LIMIT);
  if Ticket = 0 then Exit;
  Outcome(Format('delete %d', [Ticket], Inv), DeletePos(Ticket));
end;

{ What a refused call leaves: the library journals it in protokol.dat, and
  LastError gives the newest message. }
procedure StepJournal;
var
  R: Integer;
  Raw: PAnsiChar;
  Text: UnicodeString;
  K, Bytes: Integer;
  Units: string;
begin
  R := NewPos(SYMBOL, 9, 0, 0.10, 0, 0);
  ExactFloatState;
  Writeln('an order of type 9: ', R);
  ExactLine(Format('result journal %d', [R], Inv));
  Raw := LastError;
  Bytes := 0;
  while Raw[Bytes] <> #0 do
    Inc(Bytes);
  Text := TalvinLastError;
  { The console may not show Cyrillic: the code points say it exactly. }
  Units := '';
  for K := 1 to Length(Text) do
    Units := Units + IntToHex(Ord(Text[K]), 4);
  Writeln('journal: ', Length(Text), ' characters');
  ExactLine('last_error ' + HexOf(Raw^, Bytes) + ' ' + Units);
end;

procedure StepClearCash;
begin
  Outcome('clear cash', ClearCash);
end;

procedure StepFinish;
begin
  Outcome('finish', Finish);
end;

const
  STEP_NAMES: array[0..17] of string = ('start', 'status', 'time', 'quote', 'bars', 'account',
    'buy', 'buy-limit', 'positions', 'modify', 'part-close', 'close', 'delete', 'history',
    'journal', 'clear-cash', 'account', 'finish');

procedure RunStep(const Name: string);
begin
  Writeln('[', Name, ']');
  ExactLine('step ' + Name);
  if Name = 'start' then StepStart
  else if Name = 'status' then StepStatus
  else if Name = 'time' then StepTime
  else if Name = 'quote' then StepQuote
  else if Name = 'bars' then StepBars
  else if Name = 'account' then StepAccount
  else if Name = 'buy' then StepBuy
  else if Name = 'buy-limit' then StepBuyLimit
  else if Name = 'positions' then ShowList(True)
  else if Name = 'modify' then StepModify
  else if Name = 'part-close' then StepPartClose
  else if Name = 'close' then StepClose
  else if Name = 'delete' then StepDelete
  else if Name = 'history' then ShowList(False)
  else if Name = 'journal' then StepJournal
  else if Name = 'clear-cash' then StepClearCash
  else if Name = 'finish' then StepFinish
  else
  begin
    Inc(Failures);
    Writeln('unknown step ', Name);
  end;
end;

var
  K, Steps: Integer;
begin
  Inv := FormatSettings;
  Inv.DecimalSeparator := '.';
  Inv.ThousandSeparator := ',';
  Inv.TimeSeparator := ':';
  Inv.DateSeparator := '-';
  Failures := 0;
  Exact := False;
  New(Positions);
  New(Bars);
  Steps := 0;
  for K := 1 to ParamCount do
    if ParamStr(K) = '--exact' then
      Exact := True;
  ExactLine(Format('sizes %d %d %d', [SizeOf(TTalvinBar), SizeOf(TTalvinPosition),
    SizeOf(TTalvinAccount)], Inv));
  ExactFloatState;
  for K := 1 to ParamCount do
    if ParamStr(K) <> '--exact' then
    begin
      RunStep(ParamStr(K));
      Inc(Steps);
    end;
  if Steps = 0 then
    for K := Low(STEP_NAMES) to High(STEP_NAMES) do
      RunStep(STEP_NAMES[K]);
  Dispose(Bars);
  Dispose(Positions);
  if Failures > 0 then
  begin
    Writeln(Failures, ' step(s) failed');
    ExitCode := 1;
  end;
end.
