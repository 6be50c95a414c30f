#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function
__metaclass__ = type


DOCUMENTATION = r'''
---
module: workbook_info
short_description: Compare what a BIG-IP device holds with one worksheet of an XLSX workbook
description:
  - Runs C(ltm-provision-verify), which reads the device's pools and virtual
    servers row by row and compares them with what a run of the workbook
    sends; it only reads, and nothing on the device changes.
  - Rows that are not in place are data, not failures; the module fails only
    when the device or the workbook cannot be read.
version_added: 0.1.0
author:
  - ltm-provision developers
options:
  path:
    description:
      - Path of the XLSX workbook on the controller.
    type: path
    required: true
  sheet:
    description:
      - Name of the worksheet, matched exactly. A workbook without it fails the
        module before anything is sent, the message naming the sheets the
        workbook has.
    type: str
    default: Sheet1
extends_documentation_fragment:
  - ltm_provision.ltm.provider
attributes:
  check_mode:
    support: full
    description: The module only reads; it runs in check mode as it does otherwise.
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
- name: Read how the device compares with the workbook
  ltm_provision.ltm.workbook_info:
    path: files/virtual-servers.xlsx
  delegate_to: localhost
  register: compared

- name: Stop when a row is not in place
  ansible.builtin.assert:
    that: compared.in_place
    fail_msg: >-
      {{ compared.rows | rejectattr('result', 'equalto', 'in place')
         | map(attribute='row') | list }} not in place

- name: The fields changed on the device since the workbook was applied
  ansible.builtin.debug:
    msg: "{{ compared.rows | selectattr('result', 'equalto', 'differs')
             | map(attribute='differences') | list }}"
'''

RETURN = r'''
in_place:
  description: Whether every data row is in place (also when there is none).
  returned: success
  type: bool
  sample: false
rows:
  description: One entry per data row in worksheet order, as C(ltm-provision-verify -json)
    wrote it, the keys in snake_case.
  returned: always
  type: list
  elements: dict
  sample:
    - {row: 2, virtual: vs_web_443, pool: pool_web, result: in place, other_profiles: [/Common/tcp]}
    - row: 3
      virtual: vs_api_443
      pool: pool_api
      result: differs
      differences:
        - {field: monitor, device: "/Common/https ", workbook: http}
  contains:
    row:
      description: Worksheet row number.
      type: int
    virtual:
      description: The row's virtual server name.
      type: str
    pool:
      description: The row's pool name.
      type: str
    result:
      description: C(in place), C(missing), C(pool missing), C(virtual missing),
        C(duplicate) or C(differs).
      type: str
    duplicate_of:
      description: For a C(duplicate), the earlier row that creates an object of the same name.
      type: int
    differences:
      description:
        - For C(differs), each differing field with C(field), C(device) (null when
          the device has no value, with C(unlisted) true when it did not list a
          subcollection) and C(workbook).
      type: list
      elements: dict
    missing:
      description: For C(differs), C(pool) or C(virtual) when that object does not exist.
      type: str
    other_profiles:
      description: Profiles the virtual server has beyond those the row names.
      type: list
      elements: str
summary:
  description: The totals, keys in snake_case; C(first_not_in_place) is null when every row is.
  returned: success
  type: dict
  sample:
    rows: 2
    in_place: 1
    missing: 0
    pool_missing: 0
    virtual_missing: 0
    differ: 1
    duplicates: 0
    first_not_in_place: 3
cmd:
  description: The command's argument list (it never holds the password).
  returned: when the command ran
  type: list
  elements: str
rc:
  description:
    - The command's exit status, when the module fails.
    - A run that reads every row returns none (the command's 1 for rows not in
      place is I(in_place) false), since Ansible takes a non-zero C(rc) for a
      failure.
  returned: on failure
  type: int
stderr_lines:
  description: What the command wrote on standard error, line by line.
  returned: when the command ran
  type: list
  elements: str
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.ltm_provision.ltm.plugins.module_utils.runner import (
    argument_spec, run_command, snake_keys, workbook_arguments)

VERIFY = 'ltm-provision-verify'


def main():
    module = AnsibleModule(
        argument_spec=argument_spec(
            path=dict(type='path', required=True),
            sheet=dict(type='str', default='Sheet1'),
        ),
        supports_check_mode=True,
    )
    run = run_command(module, VERIFY,
                      workbook_arguments(module.params['path'], module.params['sheet']) + ['-json'])
    rows = [snake_keys(row) for row in run.rows]
    # The command exits 1 both for rows not in place and when it could not
    # go on; only in the first case has it written its summary.
    if run.summary is None or run.rc not in (0, 1):
        module.fail_json(msg=run.fatal_message(), changed=False, rows=rows, **run.result())
    run.warn_lines(module)
    result = run.result()
    # Ansible takes a task that returns a non-zero rc for failed: the
    # command's 1 for rows not in place is in in_place instead.
    del result['rc']
    module.exit_json(changed=False, in_place=run.rc == 0, rows=rows,
                     summary=snake_keys(run.summary), **result)


if __name__ == '__main__':
    main()
