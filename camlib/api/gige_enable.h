// The process's network-camera manager, made by DllGigeEnable.
#ifndef ZECAM_API_GIGE_ENABLE_H
#define ZECAM_API_GIGE_ENABLE_H

namespace zecam {

namespace gige {
class GMngr;
}

// The manager, or null before the first DllGigeEnable.  It is never freed.
gige::GMngr* GigeManager();

// At unload: stops the manager's thread (clear, wake, join) when there is one.
void GigeFini();

}  // namespace zecam

#endif  // ZECAM_API_GIGE_ENABLE_H
