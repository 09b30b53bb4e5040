-- Shop database for PostgreSQL. Names are unquoted, so the server keeps
-- them in lower case and any spelling in a statement finds them.
CREATE TABLE xxPARAM (
  RNo SERIAL PRIMARY KEY,
  ParamID VARCHAR(40) NOT NULL,
  ParamName VARCHAR(100),
  ParamValue VARCHAR(255),
  Remark VARCHAR(255)
);
CREATE UNIQUE INDEX xxPARAM_ParamID ON xxPARAM (ParamID);

CREATE TABLE xxNO (
  RNo SERIAL PRIMARY KEY,
  NoType VARCHAR(20) NOT NULL DEFAULT '',
  NoCode VARCHAR(40) NOT NULL,
  NoBy VARCHAR(20) NOT NULL,
  NoNext INTEGER NOT NULL,
  FileDate TIMESTAMP,
  UpdDate TIMESTAMP
);
CREATE UNIQUE INDEX xxNO_Key ON xxNO (NoType, NoCode, NoBy);
CREATE INDEX xxNO_Code ON xxNO (NoCode, NoBy);

CREATE TABLE xxAPLOG (
  RNo SERIAL PRIMARY KEY,
  UserID VARCHAR(40),
  LoginWS VARCHAR(64),
  ProgID VARCHAR(40),
  ActionID VARCHAR(255),
  LogMsg VARCHAR(2000),
  Remark VARCHAR(255),
  FileDate TIMESTAMP
);

CREATE TABLE xxCODETYPE (
  RNo SERIAL PRIMARY KEY,
  CodeType VARCHAR(20) NOT NULL,
  CodeDscp VARCHAR(100),
  SysFlag VARCHAR(1),
  CodeLen INTEGER
);
CREATE UNIQUE INDEX xxCODETYPE_Key ON xxCODETYPE (CodeType);

CREATE TABLE xxCODE (
  RNo SERIAL PRIMARY KEY,
  CodeType VARCHAR(20) NOT NULL,
  Code VARCHAR(20) NOT NULL,
  Dscp VARCHAR(100),
  Remark VARCHAR(255)
);
CREATE UNIQUE INDEX xxCODE_Key ON xxCODE (CodeType, Code);

CREATE TABLE ORDERH (
  RNo SERIAL PRIMARY KEY,
  OPDate TIMESTAMP,
  OrderPID VARCHAR(30) NOT NULL,
  OrderDate TIMESTAMP,
  AreaNo INTEGER,
  TblNo INTEGER,
  TblName VARCHAR(20),
  TblSeq INTEGER,
  OrderAmt NUMERIC(14,2),
  CheckNo VARCHAR(20),
  BillTime VARCHAR(20),
  CustTotal INTEGER,
  CustCount01 VARCHAR(10),
  CustCount02 VARCHAR(10),
  CustCount03 VARCHAR(10),
  CustCount04 VARCHAR(10),
  ServID VARCHAR(20),
  UserID VARCHAR(20),
  Remark VARCHAR(255),
  POSID VARCHAR(20),
  StoreID VARCHAR(20),
  FileDate TIMESTAMP,
  UpdDate TIMESTAMP
);
CREATE INDEX ORDERH_Order ON ORDERH (OrderDate, OrderPID);
CREATE INDEX ORDERH_OrderPID ON ORDERH (OrderPID);
CREATE INDEX ORDERH_Table ON ORDERH (TblName, OrderDate);

CREATE TABLE ORDERI (
  RNo SERIAL PRIMARY KEY,
  OPDate TIMESTAMP,
  OrderPID VARCHAR(30) NOT NULL,
  OrderDate TIMESTAMP,
  OrderTime VARCHAR(8),
  TblName VARCHAR(20),
  TblSeq INTEGER,
  TypeNo INTEGER,
  ListNo INTEGER,
  ItemName VARCHAR(100),
  ItemType VARCHAR(10),
  Price NUMERIC(14,2),
  Qty NUMERIC(12,2),
  Amt NUMERIC(14,2),
  PriceType VARCHAR(10),
  PriceCap VARCHAR(20),
  KPort VARCHAR(10),
  POSID VARCHAR(20),
  DelMark VARCHAR(10),
  KPMark VARCHAR(10),
  Remark VARCHAR(255),
  ItemCode VARCHAR(30),
  OrderUserID VARCHAR(20),
  RefCheckNo VARCHAR(20),
  RefKPType VARCHAR(10),
  ServType VARCHAR(10),
  KSMark VARCHAR(10),
  UpdDate TIMESTAMP,
  FileDate TIMESTAMP
);
CREATE INDEX ORDERI_Order ON ORDERI (OrderPID, OrderTime);

-- Requests of the intake journal that the shop database holds, one row per
-- request and server, written in the request's own transaction.
CREATE TABLE ORDERINTAKE (
  IntakeId VARCHAR(60) NOT NULL,
  ServerId VARCHAR(255) NOT NULL,
  Command VARCHAR(10),
  OrderPID VARCHAR(30),
  StoredTime TIMESTAMP,
  PRIMARY KEY (IntakeId, ServerId)
);

CREATE TABLE PO_H (
  RNo SERIAL PRIMARY KEY,
  SourceID VARCHAR(20),
  OrderType VARCHAR(10),
  OrderNo VARCHAR(30) NOT NULL,
  OrderDate TIMESTAMP,
  AreaCode VARCHAR(10),
  CustName VARCHAR(60),
  VIPNo VARCHAR(30),
  Addr VARCHAR(255),
  TEL1 VARCHAR(30),
  TEL2 VARCHAR(30),
  UBNo VARCHAR(10),
  INVCustName VARCHAR(100),
  INVType VARCHAR(10),
  PayType VARCHAR(10),
  ShipDate TIMESTAMP,
  ShipTime VARCHAR(10),
  ShipCustName VARCHAR(60),
  ShipAddr VARCHAR(255),
  ShipTerm VARCHAR(20),
  ShipTEL1 VARCHAR(30),
  ShipTEL2 VARCHAR(30),
  Discount VARCHAR(20),
  MiscAmt NUMERIC(14,2),
  Amt NUMERIC(14,2),
  Remark VARCHAR(255),
  INVMark VARCHAR(10),
  PayedAmt NUMERIC(14,2),
  ClearMark VARCHAR(10),
  Status VARCHAR(10),
  POSID VARCHAR(20),
  UserID VARCHAR(20),
  UpdUserID VARCHAR(20),
  StoreID VARCHAR(20),
  FileDate TIMESTAMP,
  UpdDate TIMESTAMP
);
CREATE INDEX PO_H_OrderNo ON PO_H (OrderNo);

CREATE TABLE PO_I (
  RNo SERIAL PRIMARY KEY,
  SourceID VARCHAR(20),
  OrderType VARCHAR(10),
  OrderNo VARCHAR(30) NOT NULL,
  OrderDate TIMESTAMP,
  AreaCode VARCHAR(10),
  ShipDate TIMESTAMP,
  ShipTime VARCHAR(10),
  PayType VARCHAR(10),
  ListNo INTEGER,
  TypeNo INTEGER,
  TypeName VARCHAR(60),
  ItemName VARCHAR(100),
  Price NUMERIC(14,2),
  PriceType VARCHAR(10),
  PriceCap VARCHAR(20),
  Qty NUMERIC(12,2),
  Amt NUMERIC(14,2),
  KPType VARCHAR(10),
  ItemType VARCHAR(10),
  ItemCode VARCHAR(30),
  DelMark VARCHAR(10),
  Remark VARCHAR(255),
  POSID VARCHAR(20),
  UserID VARCHAR(20),
  UpdUserID VARCHAR(20),
  StoreID VARCHAR(20),
  FileDate TIMESTAMP,
  UpdDate TIMESTAMP
);
CREATE INDEX PO_I_OrderNo ON PO_I (OrderNo);

CREATE TABLE TBLAREA (
  RNo SERIAL PRIMARY KEY,
  AreaNo INTEGER NOT NULL,
  AreaName VARCHAR(40),
  Remark VARCHAR(255)
);
CREATE UNIQUE INDEX TBLAREA_AreaNo ON TBLAREA (AreaNo);

CREATE TABLE TBLINFO (
  RNo SERIAL PRIMARY KEY,
  AreaNo INTEGER NOT NULL,
  TblNo INTEGER NOT NULL,
  TblName VARCHAR(20),
  TblType VARCHAR(10),
  TblSeat INTEGER,
  SeqCount INTEGER DEFAULT 0,
  DispTop INTEGER,
  DispLeft INTEGER,
  DispWidth INTEGER,
  DispHeight INTEGER,
  Remark VARCHAR(255)
);
CREATE UNIQUE INDEX TBLINFO_Key ON TBLINFO (AreaNo, TblNo);

CREATE TABLE OCHECK (
  RNo SERIAL PRIMARY KEY,
  CheckNo VARCHAR(20) NOT NULL,
  CheckDate TIMESTAMP,
  CheckAmt NUMERIC(14,2),
  BillTime VARCHAR(20),
  ShiftID VARCHAR(10),
  ShiftName VARCHAR(40),
  OrderPID VARCHAR(30),
  TblName VARCHAR(20),
  POSID VARCHAR(20),
  UserID VARCHAR(20),
  OPDate TIMESTAMP,
  FileDate TIMESTAMP
);

CREATE TABLE Cust (
  RNo SERIAL PRIMARY KEY,
  CustNo VARCHAR(20),
  CustName VARCHAR(60),
  TEL1 VARCHAR(30),
  TEL2 VARCHAR(30),
  BillAddr1 VARCHAR(255),
  BillAddr2 VARCHAR(255),
  Remark VARCHAR(255)
);

CREATE TABLE ID_User (
  RNo SERIAL PRIMARY KEY,
  UserID VARCHAR(20) NOT NULL,
  UserName VARCHAR(40),
  UserPWD VARCHAR(40),
  GrpID VARCHAR(10)
);
CREATE UNIQUE INDEX ID_User_UserID ON ID_User (UserID);

CREATE TABLE MenuType (
  RNo SERIAL PRIMARY KEY,
  TypeNo INTEGER NOT NULL,
  TypeName VARCHAR(40),
  Price1Cap VARCHAR(20),
  Price2Cap VARCHAR(20),
  Price3Cap VARCHAR(20),
  Discount NUMERIC(6,2),
  Remark VARCHAR(255)
);
CREATE UNIQUE INDEX MenuType_TypeNo ON MenuType (TypeNo);

CREATE TABLE MenuItem (
  RNo SERIAL PRIMARY KEY,
  TypeNo INTEGER NOT NULL,
  ItemNo INTEGER NOT NULL,
  ItemName VARCHAR(100),
  ItemCode VARCHAR(30),
  ItemType VARCHAR(10),
  Price1 NUMERIC(14,2),
  Price2 NUMERIC(14,2),
  Price3 NUMERIC(14,2),
  KPType VARCHAR(10),
  OpenCode VARCHAR(10),
  ImgFile VARCHAR(255),
  Remark VARCHAR(255)
);
CREATE UNIQUE INDEX MenuItem_Key ON MenuItem (TypeNo, ItemNo);

CREATE TABLE MenuNote (
  RNo SERIAL PRIMARY KEY,
  TypeNo INTEGER NOT NULL,
  ListNo INTEGER NOT NULL,
  ItemNote VARCHAR(100),
  Remark VARCHAR(255)
);

CREATE TABLE KPORT (
  RNo SERIAL PRIMARY KEY,
  KPort VARCHAR(10) NOT NULL,
  KPortType VARCHAR(10),
  KPortName VARCHAR(40),
  PrintList VARCHAR(1),
  PrintItem VARCHAR(1),
  Remark VARCHAR(255)
);

CREATE TABLE RPTTIMESET (
  RNo SERIAL PRIMARY KEY,
  ListNo INTEGER NOT NULL,
  RptTimeName VARCHAR(40),
  TimeB VARCHAR(8),
  TimeE VARCHAR(8),
  Remark VARCHAR(255)
);

CREATE TABLE MATLIST (
  RNo SERIAL PRIMARY KEY,
  MatNo VARCHAR(20),
  MatType VARCHAR(10),
  MatName VARCHAR(60),
  MatUnit VARCHAR(10),
  MatPrice NUMERIC(14,2),
  Remark VARCHAR(255)
);

CREATE TABLE MATUSAGE (
  RNo SERIAL PRIMARY KEY,
  MatName VARCHAR(60),
  ItemName VARCHAR(100),
  UQty1 NUMERIC(12,3),
  UQty2 NUMERIC(12,3),
  UQty3 NUMERIC(12,3),
  Remark VARCHAR(255)
);

CREATE TABLE SHIFT (
  RNo SERIAL PRIMARY KEY,
  ShiftID VARCHAR(10) NOT NULL,
  ShiftName VARCHAR(40),
  TimeB VARCHAR(8),
  TimeE VARCHAR(8),
  Remark VARCHAR(255)
);

-- Next number of (NoCode, NoBy): the first call of a period gives 1 and
-- leaves 2 in the row. The row lock serialises concurrent callers; a first
-- row added by two callers at once is settled by the key, and the loser
-- takes the next number from the winner's row.
-- Print jobs: each composed ticket or slip waits here until its printer took it.
-- MayBePrinted is 1 once bytes of the job may have reached its printer (set
-- before an attempt sends any; an attempt that sent none puts back what it
-- was): a job printed again then says on top that it may be out already.
CREATE TABLE PRINTJOB (
  JobID SERIAL PRIMARY KEY,
  CreatedTime TIMESTAMP,
  QueuedTime TIMESTAMP,
  Printer VARCHAR(100) NOT NULL,
  Kind VARCHAR(20),
  Document TEXT,
  OrderPID VARCHAR(30),
  OrderTime VARCHAR(8),
  KPort VARCHAR(10),
  TicketMark VARCHAR(10),
  Options VARCHAR(100),
  JobState VARCHAR(12) NOT NULL,
  Attempts INTEGER NOT NULL DEFAULT 0,
  LastError VARCHAR(255),
  DeliveredTime TIMESTAMP,
  ServerId VARCHAR(255) NOT NULL,
  OrigPrinter VARCHAR(100),
  MayBePrinted INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX PRINTJOB_Server ON PRINTJOB (ServerId, JobState, Printer);
CREATE INDEX PRINTJOB_Head ON PRINTJOB (ServerId, JobState, Printer, JobID);
CREATE TABLE SCREENCARD (
  JobID INTEGER NOT NULL PRIMARY KEY,
  Station VARCHAR(40) NOT NULL,
  Card TEXT,
  Struck VARCHAR(255)
);

CREATE FUNCTION getnonext(pNoCode VARCHAR, pNoBy VARCHAR)
RETURNS TABLE (pnonext INTEGER, pnonextstr VARCHAR) AS $$
DECLARE
  vNext INTEGER;
BEGIN
  LOOP
    SELECT x.NoNext INTO vNext FROM xxNO x
     WHERE x.NoType = '' AND x.NoCode = pNoCode AND x.NoBy = pNoBy FOR UPDATE;
    IF FOUND THEN
      UPDATE xxNO SET NoNext = vNext + 1, UpdDate = now()
       WHERE NoType = '' AND NoCode = pNoCode AND NoBy = pNoBy;
      EXIT;
    END IF;
    INSERT INTO xxNO (NoType, NoCode, NoBy, NoNext, FileDate, UpdDate)
    VALUES ('', pNoCode, pNoBy, 2, now(), now())
    ON CONFLICT DO NOTHING;
    IF FOUND THEN
      vNext := 1;
      EXIT;
    END IF;
  END LOOP;
  pnonext := vNext;
  IF vNext <= 999 THEN
    pnonextstr := pNoBy || '-' || lpad(vNext::text, 3, '0');
  ELSE
    pnonextstr := pNoBy || vNext::text;
  END IF;
  RETURN NEXT;
END;
$$ LANGUAGE plpgsql;
