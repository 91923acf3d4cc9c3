// The service's handle on its trace control: re-read the settings, re-apply them, and tell
// whether the trace may be used. Called by the thread that owns the control (start-up and the
// configuration thread's re-read).
#pragma once

class SDIControlBase {
 public:
  virtual ~SDIControlBase() = default;

  // Re-reads the settings and applies them; 0 on success (on failure the previous settings
  // stay in force).
  virtual int RereadNow() = 0;
  // Applies the settings last read again; 0 on success.
  virtual int Init() = 0;
  // True while the control could not set the trace up: callers then report elsewhere.
  virtual bool IsError() const = 0;
};
