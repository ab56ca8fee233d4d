// Stand-in for the platform's system parameters. A key's value is the process
// environment variable named by the key upper-cased with dots turned into
// underscores ("vendor.camera.redeyeremove.debug" is
// VENDOR_CAMERA_REDEYEREMOVE_DEBUG), read afresh on every call.
#ifndef REDEYE_PLATFORM_PARAMETER_H
#define REDEYE_PLATFORM_PARAMETER_H

// Fills value (len bytes, always terminated) with the parameter's text, or with
// def when it is unset. Returns the number of bytes copied when the parameter is
// set (positive for a non-empty value), 0 when it is unset, -1 on bad arguments.
int GetParameter(const char* key, const char* def, char* value, unsigned int len);

#endif
