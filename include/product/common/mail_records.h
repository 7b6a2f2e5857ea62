// Mail data of the scripts: a message to send with its attached files. The roles of the texts are
// the scripts'; nothing in the plug-in fills them.
#pragma once

#include <product/common/catalogue.h>

#define CAttachedFile_FIELDS(F)   \
  F(Text, Text1, , nullptr)       \
  F(Text, Text2, , nullptr)
PRODUCT_SETTINGS_CLASS(CAttachedFile, 0x3EA00u, product::catalogue::RowBase)
};

#define CSendMailInfo_FIELDS(F)                \
  F(Vector, Texts, cWString, )                 \
  F(Text, Text1, , nullptr)                    \
  F(Text, Text2, , nullptr)                    \
  F(Vector, Attachments, CAttachedFile, )      \
  F(Text, Text3, , nullptr)                    \
  F(Text, Text4, , nullptr)                    \
  F(Text, Text5, , nullptr)                    \
  F(Text, Text6, , nullptr)                    \
  F(Value, Value, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(CSendMailInfo, 0x3EB00u, product::catalogue::RowBase)
};

#define PRODUCT_MAIL_RECORDS_ROWS(ROW)            \
  ROW(CAttachedFile, product_catalogue_NoPart)    \
  ROW(CSendMailInfo, product_catalogue_NoPart)
