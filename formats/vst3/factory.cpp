/*
 * Lists the module's classes to the host and makes them on request. Each product gives a processor
 * and a controller, and one index scheme serves both the class descriptions and the search by
 * class id. A single factory object, made on first use, serves all callers; its mutex guards the
 * host context and the count of module entries, and the last exit releases the context.
 */
#include "formats/vst3/factory.h"

#include <exception>
#include <mutex>
#include <new>

#include "formats/vst3/com.h"
#include "formats/vst3/component.h"
#include "formats/vst3/controller.h"
#include "formats/vst3/products.h"

namespace tarn::vst3 {

using namespace ::vst3;

namespace {

// Two classes for each product, a processor and a controller.
constexpr int32 kClassCount = 2 * static_cast<int32>(std::size(kProducts));

struct ClassFacts {
  const TVst3Product* product;
  bool processor;
  const Uid* cid;
};

// Even indices are processors, odd ones the controllers of the same product: index 3 gives 3 / 2 =
// 1, the second product, and 3 % 2 = 1, its controller. facts is written only when the index is
// valid.
bool classAt(int32 index, ClassFacts& facts) {
  if (index < 0 || index >= kClassCount) return false;
  const TVst3Product& p = kProducts[index / 2];
  const bool processor = index % 2 == 0;
  facts = {&p, processor, processor ? &p.processor : &p.controller};
  return true;
}

const char* categoryOf(const ClassFacts& facts) {
  return facts.processor ? kAudioEffectClass : kComponentControllerClass;
}

// What the three forms of a class's info begin with; false for no such class.
template <class Info>
bool beginClassInfo(int32 index, Info* info, ClassFacts& facts) {
  // Callers may read facts only after true; it also tells them whether to add the processor's
  // subcategories.
  if (!info || !classAt(index, facts)) return false;
  *info = {};
  facts.cid->copyTo(info->cid);
  info->cardinality = kManyInstances;
  copyText(info->category, sizeof info->category, categoryOf(facts));
  return true;
}

class TFactory final : public IPluginFactory3 {
 public:
  tresult TARN_VST3_API queryInterface(const TUID iid, void** obj) override {
    if (!obj) return kInvalidArgument;
    if (kFUnknownIid.is(iid) || kIPluginFactoryIid.is(iid) || kIPluginFactory2Iid.is(iid) ||
        kIPluginFactory3Iid.is(iid))
      return giveInterface<IPluginFactory3>(this, obj);
    return noInterface(obj);
  }
  // The factory lives as long as the module: the count is kept for hosts that check it.
  uint32 TARN_VST3_API addRef() override { return refs_.add(); }
  uint32 TARN_VST3_API release() override { return refs_.drop(); }

  tresult TARN_VST3_API getFactoryInfo(PFactoryInfo* info) override {
    if (!info) return kInvalidArgument;
    *info = {};
    copyText(info->vendor, sizeof info->vendor, kVendor);
    copyText(info->url, sizeof info->url, kUrl);
    copyText(info->email, sizeof info->email, kEmail);
    info->flags = kUnicode;
    return kResultOk;
  }

  int32 TARN_VST3_API countClasses() override { return kClassCount; }

  tresult TARN_VST3_API getClassInfo(int32 index, PClassInfo* info) override {
    ClassFacts facts;
    if (!beginClassInfo(index, info, facts)) return kInvalidArgument;
    copyText(info->name, sizeof info->name, facts.product->name);
    return kResultOk;
  }

  tresult TARN_VST3_API getClassInfo2(int32 index, PClassInfo2* info) override {
    ClassFacts facts;
    if (!beginClassInfo(index, info, facts)) return kInvalidArgument;
    copyText(info->name, sizeof info->name, facts.product->name);
    // Processor and controller share the instance through the link: not distributable.
    info->classFlags = 0;
    copyText(info->subCategories, sizeof info->subCategories,
             facts.processor ? kSubCategories : "");
    copyText(info->vendor, sizeof info->vendor, kVendor);
    copyText(info->version, sizeof info->version, kVersion);
    copyText(info->sdkVersion, sizeof info->sdkVersion, kSdkVersionString);
    return kResultOk;
  }

  tresult TARN_VST3_API getClassInfoUnicode(int32 index, PClassInfoW* info) override {
    ClassFacts facts;
    if (!beginClassInfo(index, info, facts)) return kInvalidArgument;
    // The wide fields are limited in UTF-16 units, so 64 is the array length; sizeof would give
    // twice that and let the copy run past the end.
    copyText16(info->name, 64, facts.product->name);
    info->classFlags = 0;
    copyText(info->subCategories, sizeof info->subCategories,
             facts.processor ? kSubCategories : "");
    copyText16(info->vendor, 64, kVendor);
    copyText16(info->version, 64, kVersion);
    copyText16(info->sdkVersion, 64, kSdkVersionString);
    return kResultOk;
  }

  tresult TARN_VST3_API createInstance(FIDString cid, FIDString iid, void** obj) override {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!cid || !iid) return kInvalidArgument;
    for (int32 index = 0; index < kClassCount; ++index) {
      ClassFacts facts;
      // The loop's bounds keep the index valid, so the result needs no check.
      classAt(index, facts);
      if (!facts.cid->is(cid)) continue;
      FUnknown* made = nullptr;
      try {
        // Both classes reach FUnknown through several interfaces; the cast chooses one, as a
        // direct conversion would be ambiguous.
        if (facts.processor)
          made = static_cast<IComponent*>(new TVst3Component(*facts.product));
        else
          made = static_cast<IEditController*>(new TVst3Controller(*facts.product));
      } catch (const std::exception&) {
        // Any standard exception from a constructor ends here, since none may cross into the host.
        return kOutOfMemory;
      }
      // The caller's reference comes from queryInterface; the one of the making goes.
      const tresult result = made->queryInterface(iid, obj);
      // If the interface was refused, this was the only reference and the new object goes with it.
      made->release();
      if (result != kResultOk) *obj = nullptr;
      return result == kResultOk ? kResultOk : kNoInterface;
    }
    return kNoInterface;
  }

  tresult TARN_VST3_API setHostContext(FUnknown* context) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // The new context is referenced before the old one is released, so passing the same pointer
    // twice cannot destroy it in between. Null clears it.
    if (context) context->addRef();
    if (context_) context_->release();
    context_ = context;
    return kResultOk;
  }

  // The pointer comes without a reference: it holds only until the context is replaced or the last
  // exit releases it, so a caller that keeps it must add its own.
  FUnknown* context() {
    std::lock_guard<std::mutex> lock(mutex_);
    return context_;
  }

  void enter() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++entries_;
  }
  void leave() {
    std::lock_guard<std::mutex> lock(mutex_);
    // With two entries, the first exit takes the count from 2 to 1 and keeps the context; the
    // second reaches 0 and releases it. An exit without an entry leaves the count at zero.
    if (entries_ > 0 && --entries_ == 0 && context_) {
      context_->release();
      context_ = nullptr;
    }
  }

 private:
  TRefCount refs_;
  std::mutex mutex_;
  FUnknown* context_ = nullptr;
  int entries_ = 0;
};

TFactory& factory() {
  // The language makes this initialization happen once, even when threads arrive together.
  static TFactory* const theFactory = new TFactory;  // never destroyed: hosts may hold it
  return *theFactory;
}

}  // namespace

IPluginFactory* pluginFactory() {
  TFactory& f = factory();
  f.addRef();
  return &f;
}

FUnknown* factoryHostContext() { return factory().context(); }
void moduleEntered() { factory().enter(); }
void moduleLeft() { factory().leave(); }

}  // namespace tarn::vst3
