// Memory levers of the WebKitGTK backend, fixed at build time. The defaults are the ones the
// benchmark (bench/shell) chose; the CMake cache values ZTV_WEBKIT_* let it build other variants.
#pragma once

#include <webkit2/webkit2.h>

#ifndef ZTV_WEBKIT_HW_ACCEL
#define ZTV_WEBKIT_HW_ACCEL WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER
#endif
#ifndef ZTV_WEBKIT_CACHE_MODEL
#define ZTV_WEBKIT_CACHE_MODEL WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER
#endif
#ifndef ZTV_WEBKIT_MEMORY_LIMIT_MB
#define ZTV_WEBKIT_MEMORY_LIMIT_MB 0
#endif
#ifndef ZTV_WEBKIT_GL_OUT_OF_UI
#define ZTV_WEBKIT_GL_OUT_OF_UI 1
#endif

namespace ztv {

inline constexpr WebKitHardwareAccelerationPolicy kHardwareAcceleration = ZTV_WEBKIT_HW_ACCEL;
inline constexpr WebKitCacheModel kCacheModel = ZTV_WEBKIT_CACHE_MODEL;
inline constexpr unsigned kMemoryLimitMb = ZTV_WEBKIT_MEMORY_LIMIT_MB;
// With acceleration off the window's process draws nothing with GL, yet GTK and the engine would
// each load the GL driver (with its shader compiler, about 20 MB) into it just to ask about it.
inline constexpr bool kKeepGlOutOfWindowProcess = ZTV_WEBKIT_GL_OUT_OF_UI != 0;

inline WebKitMemoryPressureSettings* make_memory_pressure_settings() {
  if (kMemoryLimitMb == 0) return nullptr;
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, kMemoryLimitMb);
  webkit_memory_pressure_settings_set_conservative_threshold(settings, 0.33);
  webkit_memory_pressure_settings_set_strict_threshold(settings, 0.5);
  webkit_memory_pressure_settings_set_poll_interval(settings, 5.0);
  return settings;
}

// The network process takes its settings before any data manager exists.
inline void tune_memory_pressure() {
  if (WebKitMemoryPressureSettings* settings = make_memory_pressure_settings()) {
    webkit_website_data_manager_set_memory_pressure_settings(settings);
    webkit_memory_pressure_settings_free(settings);
  }
}

inline WebKitWebContext* web_context_new(WebKitWebsiteDataManager* data) {
  WebKitMemoryPressureSettings* settings = make_memory_pressure_settings();
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                  settings ? "memory-pressure-settings" : nullptr, settings,
                                                  nullptr));
  if (settings != nullptr) webkit_memory_pressure_settings_free(settings);
  return context;
}

}  // namespace ztv
