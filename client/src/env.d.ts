declare const __ZTV_NATIVE_BUILD__: boolean;
declare const __ZTV_BUILD_TARGET__: string;
declare const __ZTV_CLIENT_VERSION__: string;
declare const __ZTV_SERVICE_ORIGIN__: string;
