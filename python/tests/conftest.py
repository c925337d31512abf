"""The tests run on the package that they are pointed at, and refuse an
hzp found anywhere else: the build's own, in the folder that PYTHONPATH
names first (as ctest runs them), or an installed one, in the folder that
HZP_PACKAGE_DIR names (as CI runs them on a pip install, from outside the
source tree, so that nothing of python/ is on the path)."""
import os
import sys

import hzp


def pytest_report_header(config):
    return "hzp from %s with %s, libhzp %s" % (os.path.dirname(hzp.__file__), sys.executable, hzp.library_version())


def pytest_configure(config):
    wanted = os.environ.get("HZP_PACKAGE_DIR") or os.environ.get("PYTHONPATH", "").split(os.pathsep)[0]
    if wanted and not os.path.realpath(hzp.__file__).startswith(os.path.realpath(wanted) + os.sep):
        raise RuntimeError("hzp was imported from %s, not from %s" % (hzp.__file__, wanted))
