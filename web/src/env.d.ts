declare const __QORVEL_DEPLOY__: {
  API_BASE_URL: string;
  WS_URL: string;
  FALLBACK_BASE_URL: string;
  MEDIA_URL: string;
  VIDEO_PLATFORM_SCRIPT_URL: string;
  VIDEO_PLATFORM_DOMAIN?: string;
  VIDEO_PLATFORM_SHORT_DOMAIN?: string;
};

/** The client version, from the CMake project (set by the build). */
declare const __QORVEL_VERSION__: string;
