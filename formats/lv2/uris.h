// The URIDs that the plug-in adapter and the UI adapter both use, mapped once per
// instance through the host's map.
//
// Threads: made on the instantiation thread; read anywhere.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include "formats/lv2/ports.h"

namespace tarn::lv2 {

struct TUris {
  explicit TUris(LV2_URID_Map& map)
      : atomBlank(map.map(map.handle, LV2_ATOM__Blank)),
        atomObject(map.map(map.handle, LV2_ATOM__Object)),
        atomPath(map.map(map.handle, LV2_ATOM__Path)),
        atomURID(map.map(map.handle, LV2_ATOM__URID)),
        atomEventTransfer(map.map(map.handle, LV2_ATOM__eventTransfer)),
        patchGet(map.map(map.handle, LV2_PATCH__Get)),
        patchSet(map.map(map.handle, LV2_PATCH__Set)),
        patchProperty(map.map(map.handle, LV2_PATCH__property)),
        patchValue(map.map(map.handle, LV2_PATCH__value)),
        response(map.map(map.handle, kResponseUri)) {}

  LV2_URID atomBlank, atomObject, atomPath, atomURID, atomEventTransfer;
  LV2_URID patchGet, patchSet, patchProperty, patchValue;
  LV2_URID response;
};

}  // namespace tarn::lv2
