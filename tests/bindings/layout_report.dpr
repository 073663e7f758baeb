{ layout_report.dpr - bindings/pascal/Talvin2.pas's account of the three
  records, in the lines of layout_report.c: every field by both its names
  with offset and size as the compiler lays them out, then what a host reads
  through each name from the records that stub_library.c fills.
  check_bindings.py builds it natively with Free Pascal against the stub. }
program layout_report;

{$IFDEF FPC}
  {$MODE DELPHI}
{$ENDIF}
{$APPTYPE CONSOLE}

uses
  SysUtils, Talvin2;

{ The stand-in's answer (stub_library.c), set for the list helpers. }
procedure stub_answer(Written, Answer: Integer); cdecl; external TALVIN_DLL name 'stub_answer';

var
  Inv: TFormatSettings;
  B: array[0..2] of TTalvinBar;
  P: array[0..1] of TTalvinPosition;
  A: TTalvinAccount;
  K, N: Integer;

{ "helper WRITTEN RESULT" and what the list helpers make of OpenPos's
  answer: failed and count with the marked first record, then without. }
procedure ListHelpers(Written, Answer: Integer);
var
  Q: array[0..999] of TTalvinPosition;
  R: Integer;
begin
  stub_answer(Written, Answer);
  FillChar(Q, SizeOf(Q), 0);
  TalvinMarkList(Q[0]);
  R := OpenPos(@Q[0]);
  Writeln('helper ', Written, ' ', Answer, ' ', Ord(TalvinListFailed(R, Q[0])), ' ', TalvinListCount(R, Q[0]),
          ' ', Ord(TalvinListFailed(R)), ' ', TalvinListCount(R));
  stub_answer(-1, 0);
end;

procedure Layout(const Rec, Name: string; Base, Field: Pointer; Size: Integer);
begin
  Writeln('layout ', Rec, ' ', Name, ' ', PtrUInt(Field) - PtrUInt(Base), ' ', Size);
end;

procedure Value(const Rec: string; K: Integer; const Name: string; X: Double);
begin
  Writeln('value ', Rec, ' ', K, ' ', Name, ' ', FloatToStrF(X, ffGeneral, 17, 0, Inv));
end;

procedure Text(const Rec: string; K: Integer; const Name: string; const S: array of AnsiChar);
var
  I: Integer;
  T: string;
begin
  T := '';
  I := 0;
  while (I <= High(S)) and (S[I] <> #0) do
  begin
    T := T + string(S[I]);
    Inc(I);
  end;
  Writeln('value ', Rec, ' ', K, ' ', Name, ' ', T);
end;

begin
  Inv := FormatSettings;
  Inv.DecimalSeparator := '.';
  Writeln('size bar ', SizeOf(TTalvinBar));
  Writeln('size position ', SizeOf(TTalvinPosition));
  Writeln('size account ', SizeOf(TTalvinAccount));
  with B[0] do
  begin
    Layout('bar', 'BarTime', @B[0], @BarTime, SizeOf(BarTime));
    Layout('bar', 'BarValue1', @B[0], @BarValue1, SizeOf(BarValue1));
    Layout('bar', 'BarValue2', @B[0], @BarValue2, SizeOf(BarValue2));
    Layout('bar', 'BarValue3', @B[0], @BarValue3, SizeOf(BarValue3));
    Layout('bar', 'BarValue4', @B[0], @BarValue4, SizeOf(BarValue4));
    Layout('bar', 'BarExtra', @B[0], @BarExtra, SizeOf(BarExtra));
    Layout('bar', 'HostSpare', @B[0], @HostSpare, SizeOf(HostSpare));
    Layout('bar', 'Time', @B[0], @Time, SizeOf(Time));
    Layout('bar', 'Open', @B[0], @Open, SizeOf(Open));
    Layout('bar', 'High', @B[0], @High, SizeOf(High));
    Layout('bar', 'Low', @B[0], @Low, SizeOf(Low));
    Layout('bar', 'Close', @B[0], @Close, SizeOf(Close));
    Layout('bar', 'Volume', @B[0], @Volume, SizeOf(Volume));
  end;
  with P[0] do
  begin
    Layout('position', 'PosNumber1', @P[0], @PosNumber1, SizeOf(PosNumber1));
    Layout('position', 'PosClearedInt', @P[0], @PosClearedInt, SizeOf(PosClearedInt));
    Layout('position', 'PosText', @P[0], @PosText, SizeOf(PosText));
    Layout('position', 'PosWord1', @P[0], @PosWord1, SizeOf(PosWord1));
    Layout('position', 'PosWord2', @P[0], @PosWord2, SizeOf(PosWord2));
    Layout('position', 'PosNumber2', @P[0], @PosNumber2, SizeOf(PosNumber2));
    Layout('position', 'PosTime1', @P[0], @PosTime1, SizeOf(PosTime1));
    Layout('position', 'PosValue1', @P[0], @PosValue1, SizeOf(PosValue1));
    Layout('position', 'PosTime2', @P[0], @PosTime2, SizeOf(PosTime2));
    Layout('position', 'PosValue2', @P[0], @PosValue2, SizeOf(PosValue2));
    Layout('position', 'PosValue3', @P[0], @PosValue3, SizeOf(PosValue3));
    Layout('position', 'PosValue4', @P[0], @PosValue4, SizeOf(PosValue4));
    Layout('position', 'PosCleared1', @P[0], @PosCleared1, SizeOf(PosCleared1));
    Layout('position', 'PosCleared2', @P[0], @PosCleared2, SizeOf(PosCleared2));
    Layout('position', 'PosValue5', @P[0], @PosValue5, SizeOf(PosValue5));
    Layout('position', 'PosValue6', @P[0], @PosValue6, SizeOf(PosValue6));
    Layout('position', 'PosTrailer', @P[0], @PosTrailer, SizeOf(PosTrailer));
    Layout('position', 'Ticket', @P[0], @Ticket, SizeOf(Ticket));
    Layout('position', 'ZeroInt', @P[0], @ZeroInt, SizeOf(ZeroInt));
    Layout('position', 'Symbol', @P[0], @Symbol, SizeOf(Symbol));
    Layout('position', 'OrderType', @P[0], @OrderType, SizeOf(OrderType));
    Layout('position', 'Reason', @P[0], @Reason, SizeOf(Reason));
    Layout('position', 'Magic', @P[0], @Magic, SizeOf(Magic));
    Layout('position', 'OpenTime', @P[0], @OpenTime, SizeOf(OpenTime));
    Layout('position', 'Lots', @P[0], @Lots, SizeOf(Lots));
    Layout('position', 'CloseTime', @P[0], @CloseTime, SizeOf(CloseTime));
    Layout('position', 'OpenPrice', @P[0], @OpenPrice, SizeOf(OpenPrice));
    Layout('position', 'StopLoss', @P[0], @StopLoss, SizeOf(StopLoss));
    Layout('position', 'TakeProfit', @P[0], @TakeProfit, SizeOf(TakeProfit));
    Layout('position', 'ZeroBytes', @P[0], @ZeroBytes, SizeOf(ZeroBytes));
    Layout('position', 'ClosePrice', @P[0], @ClosePrice, SizeOf(ClosePrice));
    Layout('position', 'Profit', @P[0], @Profit, SizeOf(Profit));
  end;
  with A do
  begin
    Layout('account', 'AccountValue1', @A, @AccountValue1, SizeOf(AccountValue1));
    Layout('account', 'AccountValue2', @A, @AccountValue2, SizeOf(AccountValue2));
    Layout('account', 'AccountValue3', @A, @AccountValue3, SizeOf(AccountValue3));
    Layout('account', 'AccountValue4', @A, @AccountValue4, SizeOf(AccountValue4));
    Layout('account', 'Balance', @A, @Balance, SizeOf(Balance));
    Layout('account', 'Equity', @A, @Equity, SizeOf(Equity));
    Layout('account', 'Margin', @A, @Margin, SizeOf(Margin));
    Layout('account', 'FreeMargin', @A, @FreeMargin, SizeOf(FreeMargin));
  end;

  N := HistoryKot('EUR/USD', TALVIN_H1, 3, @B[0]);
  for K := 0 to N - 1 do
    with B[K] do
    begin
      Value('bar', K, 'BarTime', BarTime);     Value('bar', K, 'Time', Time);
      Value('bar', K, 'BarValue1', BarValue1); Value('bar', K, 'Open', Open);
      Value('bar', K, 'BarValue2', BarValue2); Value('bar', K, 'High', High);
      Value('bar', K, 'BarValue3', BarValue3); Value('bar', K, 'Low', Low);
      Value('bar', K, 'BarValue4', BarValue4); Value('bar', K, 'Close', Close);
      Value('bar', K, 'BarExtra', BarExtra);   Value('bar', K, 'Volume', Volume);
    end;
  N := OpenPos(@P[0]);
  for K := 0 to N - 1 do
    with P[K] do
    begin
      Value('position', K, 'PosNumber1', PosNumber1); Value('position', K, 'Ticket', Ticket);
      Value('position', K, 'PosClearedInt', PosClearedInt);
      Value('position', K, 'ZeroInt', ZeroInt);
      Text('position', K, 'PosText', PosText);        Text('position', K, 'Symbol', Symbol);
      Value('position', K, 'PosWord1', PosWord1);     Value('position', K, 'OrderType', OrderType);
      Value('position', K, 'PosWord2', PosWord2);     Value('position', K, 'Reason', Reason);
      Value('position', K, 'PosNumber2', PosNumber2); Value('position', K, 'Magic', Magic);
      Value('position', K, 'PosTime1', PosTime1);     Value('position', K, 'OpenTime', OpenTime);
      Value('position', K, 'PosValue1', PosValue1);   Value('position', K, 'Lots', Lots);
      Value('position', K, 'PosTime2', PosTime2);     Value('position', K, 'CloseTime', CloseTime);
      Value('position', K, 'PosValue2', PosValue2);   Value('position', K, 'OpenPrice', OpenPrice);
      Value('position', K, 'PosValue3', PosValue3);   Value('position', K, 'StopLoss', StopLoss);
      Value('position', K, 'PosValue4', PosValue4);   Value('position', K, 'TakeProfit', TakeProfit);
      Value('position', K, 'PosValue5', PosValue5);   Value('position', K, 'ClosePrice', ClosePrice);
      Value('position', K, 'PosValue6', PosValue6);   Value('position', K, 'Profit', Profit);
    end;
  Account(@A);
  with A do
  begin
    Value('account', 0, 'AccountValue1', AccountValue1); Value('account', 0, 'Balance', Balance);
    Value('account', 0, 'AccountValue2', AccountValue2); Value('account', 0, 'Equity', Equity);
    Value('account', 0, 'AccountValue3', AccountValue3); Value('account', 0, 'Margin', Margin);
    Value('account', 0, 'AccountValue4', AccountValue4); Value('account', 0, 'FreeMargin', FreeMargin);
  end;
  ListHelpers(0, TALVIN_NOT_POSTED);
  ListHelpers(0, TALVIN_LIST_NOT_READ);
  ListHelpers(0, TALVIN_TERMINAL_CLOSED);
  ListHelpers(999, 999);
  ListHelpers(0, 0);
  ListHelpers(2, 2);
end.
