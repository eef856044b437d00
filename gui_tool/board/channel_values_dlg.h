// The two channel value dialogs of the board's 64 analog inputs: "Window
// Upper and Lower Limit Values" (CWindowLimitsDlg, template 113) and "Delta
// Values" (CDeltaValuesDlg, template 112). Besides the values dialog's cache,
// Read, Write and Save, each sets every channel with one transfer and shows
// two of the board's flags; the window dialog also serves the exceed
// counter. Their close stops a running read or write.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "gui_tool/board/values_dialog.h"

constexpr int kChannels = 64;

// One value per channel on one board object (sub-index channel + 1), with
// its fields and its set-all controls.
struct ChannelValueSet {
  std::uint16_t index;
  int firstField;  // field of channel ch: firstField + fieldStep * ch
  int fieldStep;
  int setAllButton;
  int setAllField;
  const char* setAllFailure;
};

struct ChannelDialogSpec {
  // Its rows: channel by channel, each channel's sets in turn.
  ValuesDialogSpec values;
  std::vector<ChannelValueSet> sets;  // window limits: upper, lower; deltas: one
  const char* rangeMessage;
  // Flag check boxes with the object each one shows.
  std::vector<std::pair<std::uint16_t, int>> flags;
};

struct FlagsJob {
  int nodeId;
  class CChannelValuesDlg* dialog;
  CCanopenPort* port;
};

class CChannelValuesDlg : public CValuesDialog {
 public:
  CChannelValuesDlg(IBoardDialogOwner* owner, const ChannelDialogSpec& spec);

  // Cache of value set s (0 = upper or delta, 1 = lower).
  void setCached(int set, int value, int channel);
  int getCached(int set, int channel) const;

  static void readFlagsWorker(FlagsJob job);

 protected:
  void setAll(int set);

 private:
  int rowOf(int set, int channel) const;
  void startReaders() override;

  const ChannelDialogSpec& m_channels;
};

class CWindowLimitsDlg : public CChannelValuesDlg {
 public:
  enum { IDD = trellan::IDD_WINDOW_LIMITS };
  explicit CWindowLimitsDlg(IBoardDialogOwner* owner);

  BEGIN_MSG_MAP(CWindowLimitsDlg)
  VALUES_DIALOG_HANDLERS(trellan::IDC_LIMITS_READ, trellan::IDC_LIMITS_WRITE,
                         trellan::IDC_LIMITS_SAVE)
  MESSAGE_HANDLER(WM_CLOSE, onCloseCancelling)
  COMMAND_ID_HANDLER(trellan::IDC_CLOSE, onCloseCommandCancelling)
  COMMAND_ID_HANDLER(trellan::IDC_EXCEED_READ, onReadExceedCounter)
  COMMAND_ID_HANDLER(trellan::IDC_EXCEED_WRITE, onWriteExceedCounter)
  COMMAND_ID_HANDLER(trellan::IDC_SET_ALL_UPPER, onSetAllUpper)
  COMMAND_ID_HANDLER(trellan::IDC_SET_ALL_LOWER, onSetAllLower)
  END_MSG_MAP()

  LRESULT onReadExceedCounter(WORD, WORD, HWND, BOOL& handled);
  LRESULT onWriteExceedCounter(WORD, WORD, HWND, BOOL& handled);
  LRESULT onSetAllUpper(WORD, WORD, HWND, BOOL& handled);
  LRESULT onSetAllLower(WORD, WORD, HWND, BOOL& handled);

  int getUpper(int channel) const { return getCached(0, channel); }
};

class CDeltaValuesDlg : public CChannelValuesDlg {
 public:
  enum { IDD = trellan::IDD_DELTA_VALUES };
  explicit CDeltaValuesDlg(IBoardDialogOwner* owner);

  BEGIN_MSG_MAP(CDeltaValuesDlg)
  VALUES_DIALOG_HANDLERS(trellan::IDC_DELTA_READ, trellan::IDC_DELTA_WRITE, trellan::IDC_DELTA_SAVE)
  MESSAGE_HANDLER(WM_CLOSE, onCloseCancelling)
  COMMAND_ID_HANDLER(trellan::IDC_CLOSE, onCloseCommandCancelling)
  COMMAND_ID_HANDLER(trellan::IDC_DELTA_SET_ALL, onSetAll)
  END_MSG_MAP()

  LRESULT onSetAll(WORD, WORD, HWND, BOOL& handled);

  void setCached(int value, int channel) { CChannelValuesDlg::setCached(0, value, channel); }
  int getCached(int channel) const { return CChannelValuesDlg::getCached(0, channel); }
};
