// The DLL as COM loads and unloads it: DllCanUnloadNow says no while any of
// its objects lives, and a host that loads it, decodes and unloads it again
// and again keeps no handle, thread-local slot or heap memory of it.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/common/process_usage.h"
#include "tests/wic/wic_test_support.h"

namespace wic_test {
namespace {

using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
using CanUnloadNow = HRESULT(WINAPI*)();

struct LoadedDll {
  HMODULE module = nullptr;
  GetClassObject get_class_object = nullptr;
  CanUnloadNow can_unload_now = nullptr;
};

LoadedDll Load() {
  LoadedDll dll;
  dll.module = LoadLibraryW(TheRun().dll_path.c_str());
  if (dll.module == nullptr) return dll;
  dll.get_class_object = reinterpret_cast<GetClassObject>(
      reinterpret_cast<void*>(GetProcAddress(dll.module, "DllGetClassObject")));
  dll.can_unload_now = reinterpret_cast<CanUnloadNow>(
      reinterpret_cast<void*>(GetProcAddress(dll.module, "DllCanUnloadNow")));
  return dll;
}

TEST(ModuleLifetime, UnloadsOnlyWhenNothingIsLeft) {
  const LoadedDll dll = Load();
  ASSERT_TRUE(dll.get_class_object != nullptr && dll.can_unload_now != nullptr);
  {
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(dll.get_class_object(GUID_ContainerFormatPng, IID_PPV_ARGS(&factory)),
              CLASS_E_CLASSNOTAVAILABLE);
    ASSERT_EQ(dll.get_class_object(kDecoderClsid, IID_PPV_ARGS(&factory)), S_OK);
    EXPECT_EQ(dll.can_unload_now(), S_FALSE);
    ComPtr<IWICBitmapDecoder> decoder;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_PPV_ARGS(&decoder)), S_OK);
    factory.Reset();
    EXPECT_EQ(dll.can_unload_now(), S_FALSE);
    ASSERT_EQ(decoder->Initialize(MemoryStream(ReadBytes(TheRun().fixtures_dir + "/flat.mki")).Get(),
                                  WICDecodeMetadataCacheOnDemand),
              S_OK);
    ComPtr<IWICBitmapFrameDecode> frame;
    ASSERT_EQ(decoder->GetFrame(0, &frame), S_OK);
    decoder.Reset();
    EXPECT_EQ(dll.can_unload_now(), S_FALSE) << "the frame is still there";
  }
  EXPECT_EQ(dll.can_unload_now(), S_OK);
  FreeLibrary(dll.module);
}

// LockServer(FALSE) with no lock to undo is a host's mistake: it must not
// leave the count below zero, where no unload would ever be allowed again,
// and the locks that follow still count.
TEST(ModuleLifetime, AnUnpairedUnlockDoesNotKeepItLoaded) {
  const LoadedDll dll = Load();
  ASSERT_TRUE(dll.get_class_object != nullptr && dll.can_unload_now != nullptr);
  {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(dll.get_class_object(kDecoderClsid, IID_PPV_ARGS(&factory)), S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory.Reset();
    EXPECT_EQ(dll.can_unload_now(), S_FALSE) << "a lock is held";
    ASSERT_EQ(dll.get_class_object(kDecoderClsid, IID_PPV_ARGS(&factory)), S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(dll.can_unload_now(), S_FALSE) << "the factory still lives";
  }
  EXPECT_EQ(dll.can_unload_now(), S_OK);
  FreeLibrary(dll.module);
}

// The decoder cannot be aggregated: asked with an outer object, the factory
// refuses, gives no object and keeps nothing of the module alive.
TEST(ModuleLifetime, AggregationIsRefused) {
  const LoadedDll dll = Load();
  ASSERT_TRUE(dll.get_class_object != nullptr && dll.can_unload_now != nullptr);
  {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(dll.get_class_object(kDecoderClsid, IID_PPV_ARGS(&factory)), S_OK);
    for (REFIID asked : {IID_IUnknown, __uuidof(IWICBitmapDecoder)}) {
      void* object = reinterpret_cast<void*>(1);
      EXPECT_EQ(factory->CreateInstance(factory.Get(), asked, &object), CLASS_E_NOAGGREGATION);
      EXPECT_EQ(object, nullptr);
    }
  }
  EXPECT_EQ(dll.can_unload_now(), S_OK);
  FreeLibrary(dll.module);
}

// One host round: load, decode a picture with its text, release, unload.
bool LoadDecodeUnload(const Bytes& picture) {
  const LoadedDll dll = Load();
  if (dll.get_class_object == nullptr || dll.can_unload_now == nullptr) return false;
  bool ok = false;
  {
    ComPtr<IClassFactory> factory;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICMetadataQueryReader> reader;
    Bytes pixels;
    PROPVARIANT text;
    PropVariantInit(&text);
    ok = dll.get_class_object(kDecoderClsid, IID_PPV_ARGS(&factory)) == S_OK &&
         factory->CreateInstance(nullptr, IID_PPV_ARGS(&decoder)) == S_OK &&
         decoder->Initialize(MemoryStream(picture).Get(), WICDecodeMetadataCacheOnDemand) ==
             S_OK &&
         decoder->GetFrame(0, &frame) == S_OK && CopyAll(frame.Get(), 4, &pixels) == S_OK &&
         frame->GetMetadataQueryReader(&reader) == S_OK &&
         reader->GetMetadataByName(L"/Text", &text) == S_OK;
    PropVariantClear(&text);
  }
  ok = ok && dll.can_unload_now() == S_OK;
  FreeLibrary(dll.module);
  return ok;
}

TEST(ModuleLifetime, LoadingAndUnloadingGivesEverythingBack) {
  const Bytes picture = ReadBytes(TheRun().fixtures_dir + "/gradient_a.mki");
  // COM keeps the DLL that the other tests' objects came from until asked
  // to let unused ones go; only then does each round load it anew.
  CoFreeUnusedLibrariesEx(0, 0);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(LoadDecodeUnload(picture));
  ASSERT_EQ(GetModuleHandleW(TheRun().dll_path.c_str()), nullptr) << "still loaded";
  constexpr int kRounds = 300;
  const process_usage::Usage before = process_usage::Measure();
  for (int i = 0; i < kRounds; ++i) ASSERT_TRUE(LoadDecodeUnload(picture)) << "round " << i;
  const process_usage::Usage after = process_usage::Measure();
  std::printf("%d load/decode/unload rounds: handles %lu -> %lu, first free TLS slot %lu -> %lu, "
              "heap in use %llu -> %llu bytes, private %llu -> %llu KiB\n",
              kRounds, static_cast<unsigned long>(before.handles),
              static_cast<unsigned long>(after.handles),
              static_cast<unsigned long>(before.tls_index),
              static_cast<unsigned long>(after.tls_index),
              static_cast<unsigned long long>(before.heap_bytes),
              static_cast<unsigned long long>(after.heap_bytes),
              static_cast<unsigned long long>(before.private_bytes / 1024),
              static_cast<unsigned long long>(after.private_bytes / 1024));
  EXPECT_EQ(after.handles, before.handles);
  EXPECT_EQ(after.tls_index, before.tls_index);
  // Less than one leaked byte a round, and far less than one leaked page.
  EXPECT_LE(static_cast<long long>(after.heap_bytes) - static_cast<long long>(before.heap_bytes),
            kRounds - 1);
  EXPECT_LE(static_cast<long long>(after.private_bytes) -
                static_cast<long long>(before.private_bytes),
            1024 * 1024);
}

}  // namespace
}  // namespace wic_test
