#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function
__metaclass__ = type


DOCUMENTATION = r'''
---
module: config
short_description: Save a BIG-IP device's running configuration and config-sync it to its group
description:
  - Runs C(ltm-provision-save), which saves the device's running configuration,
    so that a reboot keeps what was provisioned, and waits until the device
    says the save is done.
  - With I(sync_group), then config-syncs the device to that device group and
    waits until the group is in sync.
  - In check mode the module runs C(ltm-provision-save -check), which only
    reads the device's sync status and, with I(sync_group), whether the
    device knows that group and the group holds this device. A group the
    device does not know, or one that does not hold it, fails check mode, as
    the real run would fail at its config-sync; otherwise the module reports
    that it would save (and sync) and returns the sync status.
version_added: 0.1.0
author:
  - ltm-provision developers
options:
  sync_group:
    description:
      - After the save, config-sync the device to this device group
        (C(ltm-provision-save -sync)).
      - A name of letters, digits and C(_ . - /).
    type: str
extends_documentation_fragment:
  - ltm_provision.ltm.provider
attributes:
  check_mode:
    support: full
    description:
      - Runs C(ltm-provision-save -check), which reads and changes nothing, and
        reports C(changed), as a save would.
  diff_mode:
    support: none
  platform:
    support: full
    platforms: posix
    description: Runs where the ltm-provision commands are installed, the controller.
seealso:
  - module: ltm_provision.ltm.workbook
'''

EXAMPLES = r'''
- name: Keep the change window's work over a reboot, and on the peer
  ltm_provision.ltm.config:
    sync_group: dg_web
    provider:
      server: "{{ ansible_host }}"
      password: "{{ vault_device_password }}"
  delegate_to: localhost
'''

RETURN = r'''
saved:
  description: Whether the device saved its configuration (false in check mode).
  returned: always
  type: bool
  sample: true
synced:
  description: Whether the device group is in sync after the config-sync; false
    when I(sync_group) was not given, in check mode, or when the sync failed.
  returned: always
  type: bool
  sample: true
sync_status:
  description:
    - In check mode, the device's sync status as it reads now (C(In Sync),
      C(Changes Pending), C(Standalone) and so on), followed by its details
      after a colon when it has any.
  returned: in check mode, when the command succeeded
  type: str
  sample: "Changes Pending: bigip2.example.net: connected"
lines:
  description: What the command wrote on standard output, line by line.
  returned: always
  type: list
  elements: str
  sample: [configuration saved., device group dg_web in sync.]
cmd:
  description: The command's argument list (it never holds the password).
  returned: when the command ran
  type: list
  elements: str
rc:
  description: The command's exit status.
  returned: when the command ran
  type: int
stderr_lines:
  description: What the command wrote on standard error, line by line (progress
    lines while a save or sync is waited for, then a fatal line).
  returned: when the command ran
  type: list
  elements: str
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.ltm_provision.ltm.plugins.module_utils.runner import (
    argument_spec, run_command)

SAVE = 'ltm-provision-save'
SAVED_LINE = 'configuration saved.'
STATUS_PREFIX = 'sync status: '


def main():
    module = AnsibleModule(
        argument_spec=argument_spec(sync_group=dict(type='str')),
        supports_check_mode=True,
    )
    group = module.params['sync_group']
    arguments = ['-sync', group] if group else []
    if module.check_mode:
        # The command reads what the save and the sync would meet, and
        # changes nothing.
        run = run_command(module, SAVE, ['-check'] + arguments)
        result = dict(changed=True, saved=False, synced=False, lines=run.lines, **run.result())
        if run.rc != 0:
            module.fail_json(msg=run.fatal_message(), **result)
        status = [line[len(STATUS_PREFIX):] for line in run.lines
                  if line.startswith(STATUS_PREFIX)]
        module.exit_json(sync_status=status[-1] if status else None,
                         msg='would save the configuration' +
                             (' and config-sync to device group %s' % group if group else ''),
                         **result)

    run = run_command(module, SAVE, arguments)
    saved = SAVED_LINE in run.lines
    synced = group is not None and 'device group %s in sync.' % group in run.lines
    result = dict(changed=saved, saved=saved, synced=synced, lines=run.lines, **run.result())
    if run.rc != 0:
        module.fail_json(msg=run.fatal_message(), **result)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
