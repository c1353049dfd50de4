import pytest

import command
import samples


@pytest.fixture
def reference():
    """command.run_command, where the tests are told which command to run."""
    if not command.COMMAND:
        pytest.skip("DUVALINE_COMMAND names no command to compare with")
    return command.run_command


@pytest.fixture(scope="session")
def gb2312_text():
    """Every GB2312 character, in lines."""
    return samples.lines(samples.GB2312)


@pytest.fixture(scope="session")
def big5_text():
    """Every Big5 character, in lines."""
    return samples.lines(samples.BIG5)
