#pragma once

#include <QStringView>

namespace nuvelta::test {

// Whether a page-call statement calls one of the six page functions whose arguments, order
// and moments are fixed (loadStations, updateVolumeUI, setDynamicBanner, setStationInfo,
// setPlayState, setTimeInfo), rather than one added beside them. Tests that compare every
// call compare these.
[[nodiscard]] inline bool is_core_page_call(QStringView statement) {
    for (const QStringView function : {u"loadStations", u"updateVolumeUI", u"setDynamicBanner",
                                       u"setStationInfo", u"setPlayState", u"setTimeInfo"}) {
        if (statement.startsWith(function) && statement.mid(function.size()).startsWith(u'('))
            return true;
    }
    return false;
}

} // namespace nuvelta::test
