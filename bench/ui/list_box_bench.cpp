// The message list at full speed: a worker posts 100,000 lines to a dialog
// whose list box keeps only its last 100, as the port window's message list
// does; the GUI thread drains them in its message loop while a probe thread
// measures how long the GUI thread takes to answer a sent message. Reports
// lines offered, delivered and refused, lines per second drained, CPU per
// line and the probe's answer times, for the backend VELNOR_UI picks
// (headless when unset; run it once so and once with VELNOR_UI=gtk under a
// display), in a given number of runs (3 by default) with the minimum,
// median and maximum of each figure.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/backend.h"
#include "platform/ui/templates.h"
#include "platform/ui/winuser.h"

namespace {

constexpr int kTemplate = 700;
constexpr int kList = 1008;
constexpr UINT kLine = WM_APP + 1;
constexpr UINT kProbe = WM_APP + 2;
constexpr int kLines = 100000;
constexpr int kKeep = 100;

std::atomic<int> g_drained{0};

INT_PTR CALLBACK dialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  if (message == kLine) {
    char text[96];
    std::snprintf(text, sizeof text, "Node 01, line %06u received; Voltage = 0x%08x (%d\xC2\xB5V)",
                  static_cast<unsigned>(wparam), static_cast<unsigned>(wparam) * 7u,
                  static_cast<int>(wparam) - 50000);
    HWND list = GetDlgItem(dialog, kList);
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    const LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
    if (count > kKeep) {
      SendMessageA(list, LB_DELETESTRING, 0, 0);
    }
    SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(std::min<LRESULT>(count, kKeep) - 1), 0);
    if (g_drained.fetch_add(1) + 1 == kLines) {
      PostQuitMessage(0);
    }
    return TRUE;
  }
  return message == kProbe || message == WM_INITDIALOG;
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct RunResult {
  bool ok = false;
  double lines_per_s = 0;
  double cpu_us_per_line = 0;
  double probe_median_ms = 0;
  double probe_worst_ms = 0;
};

// One flood into a fresh dialog.
RunResult floodOnce(bool gtk) {
  RunResult run;
  g_drained = 0;
  HWND hwnd = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(kTemplate), nullptr, dialogProc, 0);
  if (hwnd == nullptr) {
    std::fprintf(stderr, "list_box_bench: no dialog\n");
    return run;
  }
  // Let the window come up before the clock starts.
  for (int i = 0; i < 20; ++i) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessageA(&msg);
    }
    velnorWaitServingMessages(0, nullptr, 10);
  }

  std::atomic<int> refused{0};
  std::atomic<bool> done{false};
  std::vector<double> probe_ms;
  const double cpu_start = cpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  std::thread poster([&] {
    for (int i = 0; i < kLines; ++i) {
      if (!PostMessageA(hwnd, kLine, static_cast<WPARAM>(i), 0)) {
        refused.fetch_add(1);
        g_drained.fetch_add(1);
      }
    }
  });
  HANDLE probe_end = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::thread probe([&] {
    while (!done.load()) {
      const auto sent = std::chrono::steady_clock::now();
      SendMessageA(hwnd, kProbe, 0, 0);
      probe_ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent)
              .count());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    SetEvent(probe_end);
  });
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = cpuSeconds() - cpu_start;
  done = true;
  // The probe may be waiting for an answer: serve it until it ends.
  velnorWaitServingMessages(1, &probe_end, INFINITE);
  probe.join();
  CloseHandle(probe_end);
  poster.join();
  const LRESULT kept = SendDlgItemMessageA(hwnd, kList, LB_GETCOUNT, 0, 0);
  std::sort(probe_ms.begin(), probe_ms.end());
  const double median = probe_ms.empty() ? 0 : probe_ms[probe_ms.size() / 2];
  const double worst = probe_ms.empty() ? 0 : probe_ms.back();
  std::printf(
      "backend=%s offered=%d delivered=%d refused=%d kept=%ld seconds=%.3f lines_per_s=%.0f "
      "cpu_us_per_line=%.2f probe_answers=%zu probe_median_ms=%.2f probe_worst_ms=%.2f\n",
      gtk ? "gtk" : "headless", kLines, kLines - refused.load(), refused.load(),
      static_cast<long>(kept), seconds, kLines / seconds, cpu * 1e6 / kLines, probe_ms.size(),
      median, worst);
  std::fflush(stdout);
  run.ok = kept == kKeep && refused.load() == 0;
  run.lines_per_s = (kLines - refused.load()) / seconds;
  run.cpu_us_per_line = cpu * 1e6 / kLines;
  run.probe_median_ms = median;
  run.probe_worst_ms = worst;
  DestroyWindow(hwnd);
  return run;
}

void summary(const char* name, std::vector<RunResult>& runs, double RunResult::*field) {
  std::vector<double> values;
  for (const RunResult& r : runs) {
    values.push_back(r.*field);
  }
  std::sort(values.begin(), values.end());
  std::printf(" %s_min=%.2f %s_median=%.2f %s_max=%.2f", name, values.front(), name,
              values[values.size() / 2], name, values.back());
}

}  // namespace

// Usage: list_box_bench [runs] (3 by default).
int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  setenv("VELNOR_UI", "headless", 0);
  velnor::ui::DialogTemplate dialog;
  dialog.caption = "CAN Port Interface 0";
  dialog.cx = 300;
  dialog.cy = 160;
  dialog.style |= WS_VISIBLE;
  dialog.controls = {velnor::ui::makeControl(velnor::ui::ControlClass::ListBox, kList, "", 7, 7,
                                             286, 146, WS_VSCROLL | WS_HSCROLL | WS_BORDER)};
  velnor::ui::registerDialogTemplate(kTemplate, dialog);
  const bool gtk = velnor::ui::backendKind() == velnor::ui::BackendKind::Gtk;
  std::vector<RunResult> results;
  bool ok = true;
  for (int i = 0; i < runs; ++i) {
    results.push_back(floodOnce(gtk));
    ok = ok && results.back().ok;
  }
  std::printf("backend=%s runs=%d", gtk ? "gtk" : "headless", runs);
  summary("lines_per_s", results, &RunResult::lines_per_s);
  summary("cpu_us_per_line", results, &RunResult::cpu_us_per_line);
  summary("probe_median_ms", results, &RunResult::probe_median_ms);
  summary("probe_worst_ms", results, &RunResult::probe_worst_ms);
  std::printf("\n");
  return ok ? 0 : 1;
}
