# -*- coding: utf-8 -*-

"""Runs one of ltm-provision's commands for a module and reads what it said.

The modules never talk to the device: they run the commands installed on
the controller, which do. This file finds a command, builds its argument
list and environment from the module's options, runs it, and reads its
output: JSON Lines on standard output (rows, then a summary) and, when it
ended early, its fatal line on standard error.

The password goes to the command through its environment only
(LTM_PROVISION_PASSWORD, which the commands read when -p is not given), so
that no process list ever shows it.
"""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json
import os
import re
import subprocess

from ansible.module_utils.basic import env_fallback

PASSWORD_VARIABLE = 'LTM_PROVISION_PASSWORD'

# The options every module of the collection takes; see the provider
# documentation fragment for what each means.
COMMON_ARGUMENT_SPEC = dict(
    provider=dict(
        type='dict',
        apply_defaults=True,  # so that the environment fills it when it is not given
        options=dict(
            server=dict(type='str', fallback=(env_fallback, ['LTM_PROVISION_SERVER'])),
            server_port=dict(type='int'),
            user=dict(type='str', fallback=(env_fallback, ['LTM_PROVISION_USER'])),
            password=dict(type='str', no_log=True,
                          fallback=(env_fallback, [PASSWORD_VARIABLE])),
        ),
    ),
    ca_file=dict(type='path', fallback=(env_fallback, ['LTM_PROVISION_CA_FILE'])),
    bin_dir=dict(type='path'),
)

# The head of a fatal line: "2026/12/15 10:04:05 ".
_TIMESTAMP = re.compile(r'^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} ')

# Command line option errors end with this status, the message first on
# standard error and the usage text after it.
_OPTION_ERROR_STATUS = 2


def argument_spec(**module_options):
    """The module's own options with the common ones."""
    spec = dict(COMMON_ARGUMENT_SPEC)
    spec.update(module_options)
    return spec


def find_command(module, name):
    """The path of command `name`: in bin_dir when it is given (and only
    there), else on PATH. Fails the module when it is not found."""
    bin_dir = module.params.get('bin_dir')
    if bin_dir:
        path = os.path.join(bin_dir, name)
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path
        module.fail_json(msg='%s is not an executable file in bin_dir %s' % (name, bin_dir))
    path = module.get_bin_path(name)
    if path is None:
        module.fail_json(msg='%s was not found on PATH; install ltm-provision on the controller '
                             'or give bin_dir' % name)
    return path


def device_address(module):
    """The -a value, HOST or HOST:PORT, from the provider's server and
    server_port. An IPv6 address, which the commands take only in brackets,
    gets them. Fails the module when there is no server."""
    provider = module.params.get('provider') or {}
    server = provider.get('server')
    if not server:
        module.fail_json(msg='no device: set provider.server or LTM_PROVISION_SERVER')
    if server.count(':') > 1 and not server.startswith('['):
        server = '[%s]' % server  # a bare IPv6 address: its colons name no port
    port = provider.get('server_port')
    if port is None:
        return server
    if ':' in server.rpartition(']')[2]:
        module.fail_json(msg='provider.server %s already names a port; leave out server_port'
                             % server)
    return '%s:%d' % (server, port)


def device_arguments(module):
    """-a and, when a user is given, -u; never the password."""
    arguments = ['-a', device_address(module)]
    user = (module.params.get('provider') or {}).get('user')
    if user:
        arguments += ['-u', user]
    return arguments


def workbook_arguments(path, sheet):
    return ['-f', path, '-s', sheet]


def command_environment(module):
    """What the command's environment adds to the controller's: the
    password, and the CA bundle the command trusts."""
    update = {}
    password = (module.params.get('provider') or {}).get('password')
    if password is not None:
        update[PASSWORD_VARIABLE] = password
    ca_file = module.params.get('ca_file')
    if ca_file:
        update['SSL_CERT_FILE'] = ca_file
    return update


class CommandRun(object):
    """How a command ended and what it wrote.

    rows: the row objects of its JSON Lines, in the order written, without
    their "type"; summary: the summary object, or None when none was written;
    lines: the other lines of standard output (all of them for a command
    without JSON output).
    """

    def __init__(self, name, argv, rc, stdout, stderr):
        self.name = name
        self.argv = argv
        self.rc = rc
        self.stdout = stdout
        self.stderr = stderr
        self.rows = []
        self.summary = None
        self.lines = []
        for line in stdout.splitlines():
            record = _json_object(line)
            if record is None:
                if line.strip():
                    self.lines.append(line)
            elif record.get('type') == 'row':
                self.rows.append(dict((k, v) for k, v in record.items() if k != 'type'))
            elif record.get('type') == 'summary':
                self.summary = dict((k, v) for k, v in record.items() if k != 'type')
            else:
                self.lines.append(line)

    def fatal_message(self):
        """Why the command failed, in its own words: the fatal line without
        its timestamp; an option error's message; a line it wrote on
        standard output instead (a workbook that cannot be opened); else its
        exit status."""
        errors = [line for line in self.stderr.splitlines() if line.strip()]
        if errors and self.rc == _OPTION_ERROR_STATUS:
            return errors[0]
        # Progress lines come before the fatal line, which is the last.
        stamped = [line for line in errors if _TIMESTAMP.match(line)]
        if stamped:
            return _TIMESTAMP.sub('', stamped[-1])
        if errors:
            return errors[-1]
        if self.lines:
            return '; '.join(self.lines)
        if self.rc < 0:
            return '%s was ended by signal %d' % (self.name, -self.rc)
        return '%s ended with status %d and said nothing' % (self.name, self.rc)

    def warn_lines(self, module):
        """Passes the plain lines the command wrote beside its JSON Lines on
        as warnings, so that nothing it said is lost."""
        for line in self.lines:
            module.warn('%s: %s' % (self.name, line))

    def result(self):
        """The fields every module returns about the run."""
        return dict(cmd=self.argv, rc=self.rc, stderr_lines=self.stderr.splitlines())


def _json_object(line):
    try:
        record = json.loads(line)
    except ValueError:
        return None
    return record if isinstance(record, dict) else None


def run_command(module, name, arguments):
    """Runs command `name` with the device's options and `arguments`; gives
    the CommandRun.

    Not through AnsibleModule.run_command: in ansible-core 2.14 that stops
    reading when a wait for output times out just as the command ends, and
    drops what the command wrote last (the commands wait for the device
    quietly, for as long as its timeout). communicate() reads to the end.
    The arguments go as they are, without expanding ~ or $VARS.
    """
    path = find_command(module, name)
    argv = [path] + device_arguments(module) + list(arguments)
    environment = dict(os.environ)
    environment.update(command_environment(module))
    try:
        process = subprocess.Popen(argv, env=environment, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        stdout, stderr = process.communicate()
    except OSError as error:
        module.fail_json(msg='cannot run %s: %s' % (path, error), cmd=argv)
    return CommandRun(name, argv, process.returncode,
                      stdout.decode('utf-8', 'replace'), stderr.decode('utf-8', 'replace'))


_CAMEL_HUMP = re.compile(r'(?<=[a-z0-9])([A-Z])')


def snake_keys(record):
    """`record` with its top-level keys in snake_case ("duplicateOf" ->
    "duplicate_of"), as Ansible's return values are written; nested values
    (a device's object bodies) are left as they are."""
    return dict((_CAMEL_HUMP.sub(r'_\1', key).lower(), value) for key, value in record.items())
