// The two channel value dialogs of the board's 64 analog inputs: "Window
// Upper and Lower Limit Values" (CWindowLimitsDlg, template 113) and "Delta
// Values" (CDeltaValuesDlg, template 112). Both keep a cache of the values
// last read or written, read all channels or write the changed fields on a
// cancellable worker, set every channel with one transfer, store the values
// in the board's EEPROM and show two of its flags. One class does the work;
// a ChannelDialogSpec says what differs.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "gui_tool/board/board_dialog.h"
#include "gui_tool/board/busy_state.h"

class CCanopenPort;

constexpr int UNKNOWN_LIMIT = 5000001;
constexpr int UNKNOWN_VALUE = -1;
constexpr int kChannels = 64;

// One value per channel on one board object (sub-index channel + 1; 0xFF
// writes all channels), with its fields and its set-all controls.
struct ChannelValueSet {
  std::uint16_t index;
  int firstField;  // field of channel ch: firstField + fieldStep * ch
  int fieldStep;
  int setAllButton;
  int setAllField;
  const char* setAllFailure;
};

struct ChannelDialogSpec {
  int templateId;
  std::vector<ChannelValueSet> sets;  // window limits: upper, lower; deltas: one
  std::int64_t validMin;
  std::int64_t validMax;
  bool sizeIndicated;  // writes of one channel and of all
  int readButton, writeButton, saveButton;
  const char* rangeMessage;
  const char* writeQuestion;
  std::uint8_t saveSub;
  const char* saveQuestion;
  const char* saveDone;
  const char* saveFailed;
  const char* readDone;
  const char* writeDone;
  // Flag check boxes with the object each one shows.
  std::vector<std::pair<std::uint16_t, int>> flags;
  bool exceedCounter;
  // Controls greyed while a read or a write is busy, besides the other
  // button, the channel fields and the set-all fields and buttons.
  std::vector<int> busyControls;
};

// What a Read or Write worker is given; it owns its copy.
struct ValuesJob {
  int nodeId;
  std::shared_ptr<CCancelSignal> cancelEvent;
  class CChannelValuesDlg* dialog;
  CCanopenPort* port;
};

struct FlagsJob {
  int nodeId;
  class CChannelValuesDlg* dialog;
  CCanopenPort* port;
};

class CChannelValuesDlg : public CBoardDialog {
 public:
  CChannelValuesDlg(IBoardDialogOwner* owner, const ChannelDialogSpec& spec);

  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                            LRESULT& result, DWORD mapId = 0) override;

  // Cache of value set s (0 = upper or delta, 1 = lower).
  void setCached(int set, int value, int channel);
  int getCached(int set, int channel) const;
  void clearCache();
  void refreshFields();

  // Tells both workers to stop (the port window's close and onClose).
  void cancelWorkers();

  const ChannelDialogSpec& spec() const { return m_spec; }

  static void readWorker(ValuesJob job);
  static void writeWorker(ValuesJob job);
  static void readFlagsWorker(FlagsJob job);

 private:
  int unknown() const { return m_spec.validMin < 0 ? UNKNOWN_LIMIT : UNKNOWN_VALUE; }
  int fieldOf(int set, int channel) const {
    return m_spec.sets[set].firstField + m_spec.sets[set].fieldStep * channel;
  }
  void onInitDialog();
  void onRead();
  void onWrite();
  void onSave();
  void onSetAll(int set);
  void onReadExceedCounter();
  void onWriteExceedCounter();
  void startFlagsReader();
  void applyBusyControls();
  void onClose();

  const ChannelDialogSpec& m_spec;
  CBusyState m_read;
  CBusyState m_write;
  std::array<std::array<std::atomic<int>, kChannels>, 2> m_cache;
};

class CWindowLimitsDlg : public CChannelValuesDlg {
 public:
  enum { IDD = trellan::IDD_WINDOW_LIMITS };
  explicit CWindowLimitsDlg(IBoardDialogOwner* owner);

  int getUpper(int channel) const { return getCached(0, channel); }
};

class CDeltaValuesDlg : public CChannelValuesDlg {
 public:
  enum { IDD = trellan::IDD_DELTA_VALUES };
  explicit CDeltaValuesDlg(IBoardDialogOwner* owner);

  void setCached(int value, int channel) { CChannelValuesDlg::setCached(0, value, channel); }
  int getCached(int channel) const { return CChannelValuesDlg::getCached(0, channel); }
};
