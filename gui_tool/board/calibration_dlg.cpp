/*
 * Runs the calibration dialog's Read, Write and Erase: each handler builds a CalibrationJob on the
 * GUI thread from the node field and the checked range boxes, and copies it by value to a static
 * worker. The worker runs SDO transfers for each selected range and reports once in a worker box.
 * Write and Erase first ask for a confirmation, and every constant write and every erase is
 * preceded by a guard download. Write reads its field texts from the worker through the dialog's
 * cross-thread field access. Erase drops the dialog pointer because it touches no field.
 */
#include "gui_tool/board/calibration_dlg.h"

#include <string>

#include "canopen/bytes.h"
#include "canopen/daxo_objects.h"
#include "gui_tool/common/field_number.h"
#include "gui_tool/port/canopen_port.h"

namespace {

constexpr int kAllBox = trellan::IDC_CALIBRATION_ALL;
constexpr UINT kStrongQuestion = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2;
constexpr const char* kStrongTitle = "!!!VERY STRONG WARNING!!!";

// The guard download that must come right before every constant write and erase.
bool sendGuard(const CalibrationJob& job) {
  // Only the first byte is sent (size 1); the rest pads the buffer.
  const unsigned char guard[4] = {job.bytes.guard, 0, 0, 0};
  return job.port->sdoDownload(job.nodeId, velnor::daxo_od::kGuardIndex, 0, guard, 1, SdoWait::Wait,
                               SdoSize::NotIndicated);
}

}  // namespace

LRESULT CCalibrationDlg::onInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  windowCreated();
  prefillNodeId();
  CheckDlgButton(m_hWnd, kAllBox, BST_UNCHECKED);
  // Mode -1 clears every range box, so the dialog opens with all constant fields disabled.
  updateRangeControls(-1);
  return TRUE;
}

void CCalibrationDlg::updateRangeControls(int mode) {
  bool all = true;
  // all stays true only if every box is checked, e.g. five of six checked clears "All".
  for (RangeCode code = 0; code < kRangeCount; ++code) {
    if (mode > 0) {
      CheckDlgButton(m_hWnd, rangeBoxOf(code), BST_CHECKED);
    } else if (mode < 0) {
      CheckDlgButton(m_hWnd, rangeBoxOf(code), BST_UNCHECKED);
    }
    const bool checked = IsDlgButtonChecked(m_hWnd, rangeBoxOf(code)) == BST_CHECKED;
    all = all && checked;
    for (int n = 1; n <= kConstantsPerRange; ++n) {
      EnableWindow(GetDlgItem(calibrationFieldOf(code, n)), checked ? TRUE : FALSE);
    }
  }
  CheckDlgButton(m_hWnd, kAllBox, all ? BST_CHECKED : BST_UNCHECKED);
}

LRESULT CCalibrationDlg::onAll(WORD, WORD, HWND, BOOL&) {
  // The "All" box has already toggled, so its new state picks the mode: checked gives 1 (check
  // all), unchecked gives -1 (clear all).
  updateRangeControls(IsDlgButtonChecked(m_hWnd, kAllBox) == BST_CHECKED ? 1 : -1);
  return 0;
}

LRESULT CCalibrationDlg::onRangeBox(WORD, WORD, HWND, BOOL&) {
  updateRangeControls(0);
  return 0;
}

std::optional<CalibrationJob> CCalibrationDlg::makeJob() {
  if (m_owner == nullptr) {
    return std::nullopt;
  }
  // An empty or invalid node field makes the click do nothing, without a box.
  const auto node = nodeIdSilent(kNodeFieldChars);
  if (!node) {
    return std::nullopt;
  }
  // m_hWnd is recorded so that writeWorker can tell when the window it read from has closed.
  CalibrationJob job{*node, {}, this, &m_owner->boardPort(), m_bytes, m_hWnd};
  return job;
}

LRESULT CCalibrationDlg::onRead(WORD, WORD, HWND, BOOL&) {
  auto job = makeJob();
  if (!job) {
    return 0;
  }
  // The selection is taken at click time; later box changes do not affect this run.
  for (RangeCode code = 0; code < kRangeCount; ++code) {
    job->selected[code] = IsDlgButtonChecked(m_hWnd, rangeBoxOf(code)) == BST_CHECKED;
  }
  // The job is copied into the lambda, so the worker does not depend on this handler's locals.
  startWorker([job = *job] { readWorker(job); });
  return 0;
}

void CCalibrationDlg::readWorker(CalibrationJob job) {
  bool allRead = true;
  bool any = false;
  for (RangeCode code = 0; code < kRangeCount; ++code) {
    if (!job.selected[code]) {
      continue;
    }
    any = true;
    for (int n = 1; n <= kConstantsPerRange; ++n) {
      int size = 0;
      unsigned char reply[8] = {};
      // The constant is taken as a signed 32-bit number from byte 4 of the reply buffer.
      if (job.port->sdoUpload(job.nodeId, calibrationObjectOf(code), n, &size, reply)) {
        job.dialog->setField(calibrationFieldOf(code, n),
                             std::to_string(velnor::canopen::getI32(reply + 4)));
      } else {
        // A failed upload blanks its field, which matches the wording of kValuesReadWarning.
        job.dialog->setField(calibrationFieldOf(code, n), "");
        allRead = false;
      }
    }
  }
  // No range checked: nothing was read, so no box is shown.
  if (!any) {
    return;
  }
  if (allRead) {
    workerBox(job.port, "All values selected have been successfully read from the DAXO", "Success");
  } else {
    workerBox(job.port, kValuesReadWarning, "Warning");
  }
}

LRESULT CCalibrationDlg::onWrite(WORD, WORD, HWND, BOOL&) {
  auto job = makeJob();
  if (!job) {
    return 0;
  }
  if (box("This will replace the calibration constants for the selected ranges.\nThis should "
          "only be done by an expert.\nThis operation CANNOT be reversed.\nAre you sure you want "
          "to do this?",
          kStrongTitle, kStrongQuestion) != IDYES) {
    box("Operation cancelled by user request", "Cancelled");
    return 0;
  }
  for (RangeCode code = 0; code < kRangeCount; ++code) {
    job->selected[code] = IsDlgButtonChecked(m_hWnd, rangeBoxOf(code)) == BST_CHECKED;
  }
  startWorker([job = *job] { writeWorker(job); });
  return 0;
}

void CCalibrationDlg::writeWorker(CalibrationJob job) {
  bool allWritten = true;
  bool any = false;
  for (RangeCode code = 0; code < kRangeCount; ++code) {
    if (!job.selected[code]) {
      continue;
    }
    for (int n = 1; n <= kConstantsPerRange; ++n) {
      const std::string text = job.dialog->fieldText(calibrationFieldOf(code, n), 19);
      if (text.empty()) {
        // A field of a window that has gone reads as empty, whatever was
        // typed into it: the run cannot say that it wrote everything.
        if (job.dialog->window() != job.window) {
          any = true;
          allWritten = false;
        }
        continue;
      }
      any = true;
      const std::int64_t number = readFieldNumber(text);
      // A number beyond 32 bits has no faithful encoding: it is not sent,
      // and the run reports that not all values were written.
      if (!fitsInt32(number)) {
        allWritten = false;
        continue;
      }
      // One guard per constant; if it fails, that constant is not sent.
      if (!sendGuard(job)) {
        allWritten = false;
        continue;
      }
      unsigned char data[4];
      // The cast keeps a negative value's bits, e.g. -1 goes out as 0xFFFFFFFF.
      velnor::canopen::putU32(data, static_cast<std::uint32_t>(number));
      if (!job.port->sdoDownload(job.nodeId, calibrationObjectOf(code), n, data, 4, SdoWait::Wait,
                                 SdoSize::NotIndicated)) {
        allWritten = false;
      }
    }
  }
  // Every selected field was empty in the open window: nothing was attempted, so no box.
  if (!any) {
    return;
  }
  if (allWritten) {
    workerBox(job.port, "All values selected have successfully been written to the DAXO",
              "Success");
  } else {
    workerBox(
        job.port,
        "Not all values could be written\nThese fields should be read back and compared with what "
        "was entered",
        "Warning");
  }
}

LRESULT CCalibrationDlg::onErase(WORD, WORD, HWND, BOOL&) {
  auto job = makeJob();
  if (!job) {
    return 0;
  }
  if (box("This will erase the calibration constants for the selected ranges.\nThis should only "
          "be done by an expert.\nThis operation CANNOT be reversed.\nAre you sure you want to do "
          "this?",
          kStrongTitle, kStrongQuestion) != IDYES) {
    box("Operation cancelled at user request", "Cancelled");
    return 0;
  }
  for (RangeCode code = 0; code < kRangeCount; ++code) {
    job->selected[code] = IsDlgButtonChecked(m_hWnd, rangeBoxOf(code)) == BST_CHECKED;
  }
  // Erase reads and sets no field, so the job carries no dialog.
  job->dialog = nullptr;
  startWorker([job = *job] { eraseWorker(job); });
  return 0;
}

void CCalibrationDlg::eraseWorker(CalibrationJob job) {
  bool allErased = true;
  bool any = false;
  for (RangeCode code = 0; code < kRangeCount; ++code) {
    if (!job.selected[code]) {
      continue;
    }
    any = true;
    // One guard per range, right before that range's erase object is written at sub-index 0.
    if (!sendGuard(job)) {
      allErased = false;
      continue;
    }
    const unsigned char erase[4] = {job.bytes.erase, 0, 0, 0};
    if (!job.port->sdoDownload(job.nodeId, eraseObjectOf(code), 0, erase, 1, SdoWait::Wait,
                               SdoSize::NotIndicated)) {
      allErased = false;
    }
  }
  if (!any) {
    return;
  }
  if (allErased) {
    workerBox(job.port, "All values selected have successfully been erased from the DAXO",
              "Success");
  } else {
    workerBox(
        job.port,
        "Not all selected values could be erased\nThese fields should be read back and compared to "
        "find those that were unsuccessful",
        "Warning");
  }
}
