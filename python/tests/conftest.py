"""The tests run on the build's own package: PYTHONPATH names the build's
python folder, and an hzp found anywhere else is refused."""
import os
import sys

import hzp


def pytest_report_header(config):
    return "hzp from %s with %s, libhzp %s" % (os.path.dirname(hzp.__file__), sys.executable, hzp.library_version())


def pytest_configure(config):
    wanted = os.environ.get("PYTHONPATH", "").split(os.pathsep)[0]
    if wanted and not os.path.realpath(hzp.__file__).startswith(os.path.realpath(wanted) + os.sep):
        raise RuntimeError("hzp was imported from %s, not from %s" % (hzp.__file__, wanted))
