-- The demo shop of "tcpsrv --create-demo": a small noodle and stir-fry
-- restaurant with two dining floors, take-away (area 90) and delivery
-- (area 92), set meals with add-ons, a kitchen and a bar printer.
-- Plain INSERTs only, so the same text loads on every engine.

INSERT INTO xxPARAM (ParamID, ParamName, ParamValue, Remark) VALUES ('OPDATE', '營業日', '', '空白時以今天為營業日');
INSERT INTO xxPARAM (ParamID, ParamName, ParamValue, Remark) VALUES ('StoreID', '門市代號', 'S01', '');
INSERT INTO xxPARAM (ParamID, ParamName, ParamValue, Remark) VALUES ('PrintOrderNoAmt', '點菜單不印金額', 'N', 'Y/N');
INSERT INTO xxPARAM (ParamID, ParamName, ParamValue, Remark) VALUES ('PrintOrderCopy', '退菜印點菜單', 'Y', 'Y/N');
INSERT INTO xxPARAM (ParamID, ParamName, ParamValue, Remark) VALUES ('PrintPackAddr', '外送單印地址', 'Y', 'Y/N');
INSERT INTO xxPARAM (ParamID, ParamName, ParamValue, Remark) VALUES ('KPSortByType', '廚房單依類別排序', 'N', 'Y/N');
INSERT INTO xxPARAM (ParamID, ParamName, ParamValue, Remark) VALUES ('PackSumKPTYPE', '打包單依部門小計', 'Y', 'Y/N');
INSERT INTO xxPARAM (ParamID, ParamName, ParamValue, Remark) VALUES ('TakeOutNS', '外帶不收服務費', 'Y', 'Y/N');
INSERT INTO xxPARAM (ParamID, ParamName, ParamValue, Remark) VALUES ('KPAddTblName', '廚房單加印桌名', 'Y', 'Y/N');
INSERT INTO xxPARAM (ParamID, ParamName, ParamValue, Remark) VALUES ('KPAlertQty', '數量提醒', 'Y', 'Y/N');
INSERT INTO xxPARAM (ParamID, ParamName, ParamValue, Remark) VALUES ('KPLongSize', '廚房單長格式', 'N', 'Y/N');
INSERT INTO xxPARAM (ParamID, ParamName, ParamValue, Remark) VALUES ('KPChangeItemRed', '換菜印紅字', 'Y', 'Y/N');
INSERT INTO xxPARAM (ParamID, ParamName, ParamValue, Remark) VALUES ('KPTakeOutRED', '外帶印紅字', 'N', 'Y/N');

INSERT INTO xxCODETYPE (CodeType, CodeDscp, SysFlag, CodeLen) VALUES ('KPTYPE', '出單部門', 'Y', 2);
INSERT INTO xxCODE (CodeType, Code, Dscp, Remark) VALUES ('KPTYPE', 'K1', '熱炒', '');
INSERT INTO xxCODE (CodeType, Code, Dscp, Remark) VALUES ('KPTYPE', 'K2', '麵食', '');
INSERT INTO xxCODE (CodeType, Code, Dscp, Remark) VALUES ('KPTYPE', 'K3', '飲料', '');
INSERT INTO xxCODE (CodeType, Code, Dscp, Remark) VALUES ('KPTYPE', 'K4', '甜點', '');

INSERT INTO TBLAREA (AreaNo, AreaName, Remark) VALUES (1, '一樓', '');
INSERT INTO TBLAREA (AreaNo, AreaName, Remark) VALUES (2, '二樓包廂', 'RED');
INSERT INTO TBLAREA (AreaNo, AreaName, Remark) VALUES (90, '外帶', '');
INSERT INTO TBLAREA (AreaNo, AreaName, Remark) VALUES (92, '外送', '');

INSERT INTO TBLINFO (AreaNo, TblNo, TblName, TblType, TblSeat, SeqCount, DispTop, DispLeft, DispWidth, DispHeight, Remark) VALUES (1, 1, 'A01', 'T', 4, 0, 100, 100, 800, 800, '');
INSERT INTO TBLINFO (AreaNo, TblNo, TblName, TblType, TblSeat, SeqCount, DispTop, DispLeft, DispWidth, DispHeight, Remark) VALUES (1, 2, 'A02', 'T', 4, 0, 100, 1000, 800, 800, '');
INSERT INTO TBLINFO (AreaNo, TblNo, TblName, TblType, TblSeat, SeqCount, DispTop, DispLeft, DispWidth, DispHeight, Remark) VALUES (1, 3, 'A03', 'T', 2, 0, 100, 1900, 800, 800, '');
INSERT INTO TBLINFO (AreaNo, TblNo, TblName, TblType, TblSeat, SeqCount, DispTop, DispLeft, DispWidth, DispHeight, Remark) VALUES (1, 4, 'A04', 'T', 6, 0, 1000, 100, 800, 800, '');
INSERT INTO TBLINFO (AreaNo, TblNo, TblName, TblType, TblSeat, SeqCount, DispTop, DispLeft, DispWidth, DispHeight, Remark) VALUES (2, 1, '牡丹廳', 'R', 10, 0, 100, 100, 1600, 1200, '');
INSERT INTO TBLINFO (AreaNo, TblNo, TblName, TblType, TblSeat, SeqCount, DispTop, DispLeft, DispWidth, DispHeight, Remark) VALUES (2, 2, '玫瑰廳', 'R', 8, 0, 100, 1800, 1600, 1200, '');
INSERT INTO TBLINFO (AreaNo, TblNo, TblName, TblType, TblSeat, SeqCount, DispTop, DispLeft, DispWidth, DispHeight, Remark) VALUES (90, 0, '外帶', 'O', 0, 0, 100, 100, 800, 800, '');
INSERT INTO TBLINFO (AreaNo, TblNo, TblName, TblType, TblSeat, SeqCount, DispTop, DispLeft, DispWidth, DispHeight, Remark) VALUES (90, 1, '外帶1', 'O', 0, 0, 100, 1000, 800, 800, '');
INSERT INTO TBLINFO (AreaNo, TblNo, TblName, TblType, TblSeat, SeqCount, DispTop, DispLeft, DispWidth, DispHeight, Remark) VALUES (92, 1, '外送1', 'D', 0, 0, 100, 100, 800, 800, '');
INSERT INTO TBLINFO (AreaNo, TblNo, TblName, TblType, TblSeat, SeqCount, DispTop, DispLeft, DispWidth, DispHeight, Remark) VALUES (92, 2, '外送2', 'D', 0, 0, 100, 1000, 800, 800, '');

INSERT INTO KPORT (KPort, KPortType, KPortName, PrintList, PrintItem, Remark) VALUES ('PK', 'K', '廚房', 'Y', 'N', '');
INSERT INTO KPORT (KPort, KPortType, KPortName, PrintList, PrintItem, Remark) VALUES ('PB', 'B', '吧台', 'N', 'Y', '');

INSERT INTO RPTTIMESET (ListNo, RptTimeName, TimeB, TimeE, Remark) VALUES (1, '午餐', '11:00', '14:00', '');
INSERT INTO RPTTIMESET (ListNo, RptTimeName, TimeB, TimeE, Remark) VALUES (2, '下午茶', '14:00', '17:00', '');
INSERT INTO RPTTIMESET (ListNo, RptTimeName, TimeB, TimeE, Remark) VALUES (3, '晚餐', '17:00', '21:30', '');

INSERT INTO SHIFT (ShiftID, ShiftName, TimeB, TimeE, Remark) VALUES ('1', '早班', '08:00', '16:00', '');
INSERT INTO SHIFT (ShiftID, ShiftName, TimeB, TimeE, Remark) VALUES ('2', '晚班', '16:00', '23:59', '');

INSERT INTO ID_User (UserID, UserName, UserPWD, GrpID) VALUES ('0001', '店長', '1234', 'A');
INSERT INTO ID_User (UserID, UserName, UserPWD, GrpID) VALUES ('0002', '服務生小王', '2222', 'B');

INSERT INTO Cust (CustNo, CustName, TEL1, TEL2, BillAddr1, BillAddr2, Remark) VALUES ('C001', '外送1', '02-2345-6789', '', '台北市信義區忠孝東路五段', '100號3樓', '');

INSERT INTO MenuType (TypeNo, TypeName, Price1Cap, Price2Cap, Price3Cap, Discount, Remark) VALUES (1, '熱炒', '大', '中', '小', 0, '');
INSERT INTO MenuType (TypeNo, TypeName, Price1Cap, Price2Cap, Price3Cap, Discount, Remark) VALUES (2, '麵類', '大', '小', '', 0, '');
INSERT INTO MenuType (TypeNo, TypeName, Price1Cap, Price2Cap, Price3Cap, Discount, Remark) VALUES (3, '飲料', '大杯', '中杯', '', 0, '');
INSERT INTO MenuType (TypeNo, TypeName, Price1Cap, Price2Cap, Price3Cap, Discount, Remark) VALUES (4, '套餐', 'SET', '', '', 0, '');
INSERT INTO MenuType (TypeNo, TypeName, Price1Cap, Price2Cap, Price3Cap, Discount, Remark) VALUES (5, '加點', '', '', '', 0, '');
INSERT INTO MenuType (TypeNo, TypeName, Price1Cap, Price2Cap, Price3Cap, Discount, Remark) VALUES (6, '甜點', '', '', '', 0, '');

INSERT INTO MenuItem (TypeNo, ItemNo, ItemName, ItemCode, ItemType, Price1, Price2, Price3, KPType, OpenCode, ImgFile, Remark) VALUES (1, 10, '宮保雞丁', 'A01', 'N', 280, 220, 160, 'K1', '', '', '');
INSERT INTO MenuItem (TypeNo, ItemNo, ItemName, ItemCode, ItemType, Price1, Price2, Price3, KPType, OpenCode, ImgFile, Remark) VALUES (1, 20, '炒青菜', 'A02', 'N', 180, 150, 120, 'K1', '', '', '');
INSERT INTO MenuItem (TypeNo, ItemNo, ItemName, ItemCode, ItemType, Price1, Price2, Price3, KPType, OpenCode, ImgFile, Remark) VALUES (1, 30, '清蒸魚', 'A03', 'N', 0, 0, 0, 'K1', '時價', '', '時價');
INSERT INTO MenuItem (TypeNo, ItemNo, ItemName, ItemCode, ItemType, Price1, Price2, Price3, KPType, OpenCode, ImgFile, Remark) VALUES (2, 10, '牛肉麵', 'B01', 'N', 160, 130, 0, 'K2', '', '', '');
INSERT INTO MenuItem (TypeNo, ItemNo, ItemName, ItemCode, ItemType, Price1, Price2, Price3, KPType, OpenCode, ImgFile, Remark) VALUES (2, 20, '炸醬麵', 'B02', 'N', 110, 90, 0, 'K2', '', '', '');
INSERT INTO MenuItem (TypeNo, ItemNo, ItemName, ItemCode, ItemType, Price1, Price2, Price3, KPType, OpenCode, ImgFile, Remark) VALUES (2, 30, '餛飩湯', 'B03', 'NS', 60, 0, 0, 'K2', '', '', '');
INSERT INTO MenuItem (TypeNo, ItemNo, ItemName, ItemCode, ItemType, Price1, Price2, Price3, KPType, OpenCode, ImgFile, Remark) VALUES (3, 10, '珍珠奶茶', 'C01', 'N', 60, 50, 0, 'K3', '', '', '');
INSERT INTO MenuItem (TypeNo, ItemNo, ItemName, ItemCode, ItemType, Price1, Price2, Price3, KPType, OpenCode, ImgFile, Remark) VALUES (3, 20, '檸檬紅茶', 'C02', 'N', 45, 35, 0, 'K3', '', '', '');
INSERT INTO MenuItem (TypeNo, ItemNo, ItemName, ItemCode, ItemType, Price1, Price2, Price3, KPType, OpenCode, ImgFile, Remark) VALUES (4, 10, '商業午餐', 'D01', 'S1', 220, 0, 0, 'K1', '', '', '主餐、湯品、飲料各一');
INSERT INTO MenuItem (TypeNo, ItemNo, ItemName, ItemCode, ItemType, Price1, Price2, Price3, KPType, OpenCode, ImgFile, Remark) VALUES (4, 20, '排骨飯', 'D02', 'S2', 0, 0, 0, 'K1', '', '', '套餐主餐');
INSERT INTO MenuItem (TypeNo, ItemNo, ItemName, ItemCode, ItemType, Price1, Price2, Price3, KPType, OpenCode, ImgFile, Remark) VALUES (4, 30, '玉米濃湯', 'D03', 'S2', 0, 0, 0, 'K2', '', '', '套餐湯品');
INSERT INTO MenuItem (TypeNo, ItemNo, ItemName, ItemCode, ItemType, Price1, Price2, Price3, KPType, OpenCode, ImgFile, Remark) VALUES (4, 40, '紅茶', 'D04', 'SX', 0, 0, 0, 'K3', '', '', '套餐飲料');
INSERT INTO MenuItem (TypeNo, ItemNo, ItemName, ItemCode, ItemType, Price1, Price2, Price3, KPType, OpenCode, ImgFile, Remark) VALUES (4, 50, '雙人分享餐', 'D05', 'SN', 520, 0, 0, 'K1', '', '', '不收服務費');
INSERT INTO MenuItem (TypeNo, ItemNo, ItemName, ItemCode, ItemType, Price1, Price2, Price3, KPType, OpenCode, ImgFile, Remark) VALUES (5, 10, '加蛋', 'E01', 'A1', 15, 0, 0, 'K1', '', '', '');
INSERT INTO MenuItem (TypeNo, ItemNo, ItemName, ItemCode, ItemType, Price1, Price2, Price3, KPType, OpenCode, ImgFile, Remark) VALUES (5, 20, '加麵', 'E02', 'A1', 20, 0, 0, 'K2', '', '', '');
INSERT INTO MenuItem (TypeNo, ItemNo, ItemName, ItemCode, ItemType, Price1, Price2, Price3, KPType, OpenCode, ImgFile, Remark) VALUES (5, 30, '去辣', 'E03', 'T1', 0, 0, 0, 'K1', '', '', '');
INSERT INTO MenuItem (TypeNo, ItemNo, ItemName, ItemCode, ItemType, Price1, Price2, Price3, KPType, OpenCode, ImgFile, Remark) VALUES (5, 40, '升級大杯', 'E04', 'AN', 10, 0, 0, 'K3', '', '', '');
INSERT INTO MenuItem (TypeNo, ItemNo, ItemName, ItemCode, ItemType, Price1, Price2, Price3, KPType, OpenCode, ImgFile, Remark) VALUES (6, 10, '芒果冰', 'F01', 'N', 90, 0, 0, 'K4', '', '', '');
INSERT INTO MenuItem (TypeNo, ItemNo, ItemName, ItemCode, ItemType, Price1, Price2, Price3, KPType, OpenCode, ImgFile, Remark) VALUES (6, 20, '杏仁豆腐', 'F02', 'N', 50, 0, 0, 'K4', '', '', '');

INSERT INTO MenuNote (TypeNo, ListNo, ItemNote, Remark) VALUES (1, 1, '不要辣', '');
INSERT INTO MenuNote (TypeNo, ListNo, ItemNote, Remark) VALUES (1, 2, '小辣', '');
INSERT INTO MenuNote (TypeNo, ListNo, ItemNote, Remark) VALUES (1, 3, '不加蔥', '');
INSERT INTO MenuNote (TypeNo, ListNo, ItemNote, Remark) VALUES (2, 1, '麵硬', '');
INSERT INTO MenuNote (TypeNo, ListNo, ItemNote, Remark) VALUES (2, 2, '湯多', '');
INSERT INTO MenuNote (TypeNo, ListNo, ItemNote, Remark) VALUES (3, 1, '去冰', '');
INSERT INTO MenuNote (TypeNo, ListNo, ItemNote, Remark) VALUES (3, 2, '半糖', '');

INSERT INTO MATLIST (MatNo, MatType, MatName, MatUnit, MatPrice, Remark) VALUES ('M01', '肉類', '牛腱', '公斤', 450, '');
INSERT INTO MATLIST (MatNo, MatType, MatName, MatUnit, MatPrice, Remark) VALUES ('M02', '麵粉', '麵條', '公斤', 60, '');
INSERT INTO MATLIST (MatNo, MatType, MatName, MatUnit, MatPrice, Remark) VALUES ('M03', '飲料', '紅茶葉', '公斤', 380, '');
INSERT INTO MATUSAGE (MatName, ItemName, UQty1, UQty2, UQty3, Remark) VALUES ('牛腱', '牛肉麵', 0.15, 0.1, 0, '');
INSERT INTO MATUSAGE (MatName, ItemName, UQty1, UQty2, UQty3, Remark) VALUES ('麵條', '牛肉麵', 0.2, 0.15, 0, '');
INSERT INTO MATUSAGE (MatName, ItemName, UQty1, UQty2, UQty3, Remark) VALUES ('紅茶葉', '檸檬紅茶', 0.01, 0.008, 0, '');
