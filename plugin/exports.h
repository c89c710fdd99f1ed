// The module's exported entries, as the host calls them: plain names, the
// Windows standard calling convention. The .def file at the top of the tree
// fixes their exported names and ordinals.
#pragma once

#include "format/host_types.h"
#include "platform/win32.h"

extern "C" {

BOOL WINAPI DllEntryPoint(HINSTANCE instance, DWORD reason, LPVOID reserved);
int WINAPI GetPluginInfo(int index, LPSTR buffer, int buffer_length);
int WINAPI IsSupported(LPCSTR file_name, ULONG_PTR handle_or_header);
int WINAPI GetPictureInfo(LPCSTR input, LONG_PTR offset_or_size, unsigned flags,
                          PictureInfo* info);
int WINAPI GetPicture(LPCSTR input, LONG_PTR offset_or_size, unsigned flags,
                      HGLOBAL* info_handle_out, HGLOBAL* pixel_handle_out,
                      ProgressCallback progress_callback, LONG_PTR progress_data);
int WINAPI GetPreview(LPCSTR input, LONG_PTR offset_or_size, unsigned flags,
                      HGLOBAL* info_handle_out, HGLOBAL* pixel_handle_out,
                      ProgressCallback progress_callback, LONG_PTR progress_data);
int WINAPI ConfigurationDlg(HWND parent, int function_code);

// Unicode twins, exported after the seven above: file names are UTF-16, a
// memory block (input kind 1) is passed as with the ANSI forms.
int WINAPI GetPluginInfoW(int index, LPWSTR buffer, int buffer_length);
int WINAPI IsSupportedW(LPCWSTR file_name, ULONG_PTR handle_or_header);
int WINAPI GetPictureInfoW(LPCWSTR input, LONG_PTR offset_or_size, unsigned flags,
                           PictureInfo* info);
int WINAPI GetPictureW(LPCWSTR input, LONG_PTR offset_or_size, unsigned flags,
                       HGLOBAL* info_handle_out, HGLOBAL* pixel_handle_out,
                       ProgressCallback progress_callback, LONG_PTR progress_data);
int WINAPI GetPreviewW(LPCWSTR input, LONG_PTR offset_or_size, unsigned flags,
                       HGLOBAL* info_handle_out, HGLOBAL* pixel_handle_out,
                       ProgressCallback progress_callback, LONG_PTR progress_data);

}  // extern "C"
