#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function
__metaclass__ = type


DOCUMENTATION = r'''
---
module: workbook
short_description: Bring a BIG-IP device to one worksheet of an XLSX workbook, or back it out
description:
  - Makes the device hold the pools and virtual servers that the data rows of
    one worksheet describe, by running C(ltm-provision-apply), or removes them
    again, by running C(ltm-provision-undo).
  - With I(state=present), the device is brought to the workbook, row by row
    in worksheet order, each row in a transaction of its own. Rows already on
    the device as the workbook says are left alone; rows the device lacks are
    created as C(ltm-provision) creates them; a row whose objects differ from
    the workbook is changed in place, and only the fields that differ are sent
    (a PATCH of the pool and of the virtual server, the members added and
    removed one by one in the pool's members subcollection). A row half there
    gets its missing object created and the other changed in one transaction.
  - What a change keeps. The members are an exact set, those the workbook does
    not name go. Profiles the device holds beyond those the workbook names stay
    (another team's profile, a security policy's), but for the transport
    profile (tcp, udp, sctp) the device sets from the protocol. Forms the
    device writes back (C(/Common/) paths, route domain 0, service names, IPv6
    spellings) are no difference. A monitor of C(none) takes the pool's monitor
    off.
  - The first row the device refuses ends the run, the module failing with the
    row, the columns being changed and the device's message; the rows before
    it stay done, and running the task again after the fix completes the rest.
    A row that repeats an earlier row's name stops it before anything is sent.
  - A virtual server renamed in the workbook is a new row. The old one stays
    until a task with I(state=absent) on a workbook that names it removes it.
  - With I(state=absent), the rows from I(from_row) to the last are removed,
    the last first, once every one of them is verified to be on the device as
    the workbook says; when one differs, nothing is removed and the module
    fails.
  - In check mode the commands run with C(-check). C(ltm-provision-apply -check)
    sends the rows that would be created or changed to the device in
    validate-only transactions, which the device judges without changing
    anything; a row the device refuses fails the module with the device's
    message. C(ltm-provision-undo
    -check) verifies the rows and says which objects would be removed.
  - The module only runs the commands and reports what they said; the commands
    read the workbook and talk to the device.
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
  state:
    description:
      - C(present) creates the rows' pools and virtual servers that the device
        lacks and changes those that differ (C(ltm-provision-apply)).
      - C(absent) removes them (C(ltm-provision-undo)).
    type: str
    choices: [present, absent]
    default: present
  from_row:
    description:
      - With I(state=absent), the first worksheet row to remove (2 or more);
        rows above it only carry their values over to the rows below, as in a
        run. The commands' default is row 2, the first data row.
      - Only for I(state=absent).
    type: int
extends_documentation_fragment:
  - ltm_provision.ltm.provider
attributes:
  check_mode:
    support: full
    description: Runs C(ltm-provision-apply -check) or C(ltm-provision-undo -check).
  diff_mode:
    support: full
    description:
      - One entry per row that is, or would be, created, changed or removed, that
        the device refused, or that differs, with the row named in its headers.
      - C(before) and C(after) speak the workbook's terms, its columns as an
        operator writes them (C(Vs_Destination), C(Pool_Member), ...), the list
        cells C(Profiles) and C(Pool_Member) as lists; never the bodies sent.
      - A row created shows all its columns in C(after); a row changed, only
        the columns that differ, as the device holds them in C(before) and as
        the workbook says in C(after), and the columns of an object it creates
        beside; a row removed, its names in C(before).
      - A run that fails returns its diff too; Ansible's default output shows
        the diff of a failed task only with C(-vvv), so register the result to
        read it.
  platform:
    support: full
    platforms: posix
    description: Runs where the ltm-provision commands are installed, the controller.
seealso:
  - module: ltm_provision.ltm.workbook_info
  - module: ltm_provision.ltm.config
'''

EXAMPLES = r'''
- name: Provision the change window's workbook on every device
  hosts: bigips
  connection: local
  gather_facts: false
  tasks:
    - name: Pools and virtual servers as the workbook says
      ltm_provision.ltm.workbook:
        path: files/virtual-servers.xlsx
        sheet: Sheet1
        provider:
          server: "{{ ansible_host }}"
          user: admin
          password: "{{ vault_device_password }}"
        ca_file: /etc/ssl/company-ca.pem

- name: See what a run would create, and let the devices judge it, sending no change
  ltm_provision.ltm.workbook:
    path: files/virtual-servers.xlsx
  check_mode: true
  diff: true
  delegate_to: localhost

- name: Back out the rows from row 5 on (the environment gives the device and password)
  ltm_provision.ltm.workbook:
    path: files/virtual-servers.xlsx
    state: absent
    from_row: 5
    bin_dir: /opt/ltm-provision/bin
  delegate_to: localhost
'''

RETURN = r'''
rows:
  description:
    - One entry per data row, as the command wrote it, the keys in snake_case.
    - With I(state=absent), in removal order, the last row first.
  returned: when the command ran
  type: list
  elements: dict
  sample:
    - row: 2
      virtual: vs_web_443
      pool: pool_web
      result: created
      objects:
        pool: {name: pool_web, loadBalancingMode: round-robin}
        virtual: {name: vs_web_443, destination: 10.1.10.10:443}
    - row: 3
      virtual: vs_api_443
      pool: pool_api
      result: modified
      changes:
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
      description:
        - C(in place), C(created), C(modified), C(would be created),
          C(would be modified), C(refused), C(failed), C(not created),
          C(not modified) with I(state=present);
          C(removed), C(would be removed), C(absent), C(duplicate) with
          I(state=absent).
        - When rows stop the command, the rows as C(ltm-provision-verify) judges
          them, C(differs), C(missing), C(pool missing), C(virtual missing),
          C(duplicate).
      type: str
    message:
      description: The device's message, for a C(refused) or C(failed) row.
      type: str
    differences:
      description:
        - For a row that C(differs), each differing field with its value on
          the device (null when absent or not listed) and in the workbook.
      type: list
      elements: dict
    changes:
      description:
        - For a row that is, or would be, changed in place, each field it changes
          (C(field)), with its value on the device (C(device)) and in the
          workbook (C(workbook)).
      type: list
      elements: dict
    missing:
      description: For a row half there, the object it lacks, C(pool) or C(virtual).
      type: str
    columns:
      description:
        - For a row that is, or would be, created or changed, or that the device
          refused, the row as the workbook says it, by column.
      type: dict
    objects:
      description: The bodies a run sends for the row's C(pool) and C(virtual).
      type: dict
    removes:
      description: What is or would be removed of the row, C(virtual) and C(pool).
      type: list
      elements: str
    duplicate_of:
      description: For a C(duplicate), the earlier row with the same name.
      type: int
summary:
  description:
    - The command's totals, the keys in snake_case.
    - With I(state=present), C(rows), C(in_place), C(created), C(modified),
      C(would_be_created), C(would_be_modified), C(refused), C(failed),
      C(not_created), C(not_modified), C(missing), C(pool_missing),
      C(virtual_missing), C(differ), C(duplicates), C(stop_row) (the row that
      stopped the apply, or would, else null) and C(changed).
    - With I(state=absent), C(rows), C(removed), C(would_be_removed), C(absent),
      C(duplicates), C(differ) and C(changed).
    - The command's C(changed) counts only what it did; the module's I(changed)
      also says, in check mode, what it would do.
    - Null when the command ended before writing it (a fatal failure).
  returned: when the command ran
  type: dict
  sample:
    rows: 3
    in_place: 1
    created: 1
    modified: 1
    would_be_created: 0
    would_be_modified: 0
    refused: 0
    failed: 0
    not_created: 0
    not_modified: 0
    missing: 0
    pool_missing: 0
    virtual_missing: 0
    differ: 0
    duplicates: 0
    stop_row: null
    changed: true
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
  description: What the command wrote on standard error, line by line.
  returned: when the command ran
  type: list
  elements: str
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.ltm_provision.ltm.plugins.module_utils.runner import (
    argument_spec, run_command, snake_keys, workbook_arguments)

APPLY = 'ltm-provision-apply'
UNDO = 'ltm-provision-undo'

# Row results that say the row's objects were, or would be, changed.
CHANGING = ('created', 'modified', 'removed', 'would be created', 'would be modified',
            'would be removed')
# Row results that carry the device's refusal in "message".
REFUSED = ('failed', 'refused')
# Row results of a row that is, or would be, created whole (a row the
# apply did not reach after a failure is neither).
CREATING = ('created', 'would be created', 'missing')

# The workbook's column of each field the commands name, as an operator
# writes the worksheet.
COLUMN_OF_FIELD = {
    'destination': 'Vs_Destination',
    'ipProtocol': 'Vs_IP_Protocol',
    'profiles': 'Profiles',
    'translateAddress': 'Translate_Address',
    'translatePort': 'Translate_Port',
    'sourceAddressTranslation.type': 'Snat_Type',
    'persist': 'Persistence',
    'pool': 'Pool_Name',
    'members': 'Pool_Member',
    'monitor': 'Pool_Monitor',
    'loadBalancingMode': 'Pool_Lbmode',
}
# The columns each object of a row is made of.
OBJECT_COLUMNS = {
    'virtual': ('Virtual_Name', 'Vs_Destination', 'Vs_IP_Protocol', 'Profiles',
                'Translate_Address', 'Translate_Port', 'Snat_Type', 'Persistence', 'Pool_Name'),
    'pool': ('Pool_Name', 'Pool_Member', 'Pool_Monitor', 'Pool_Lbmode'),
}


def row_label(row):
    virtual = row.get('virtual')
    if virtual:
        return 'row %s (%s)' % (row.get('row'), virtual)
    return 'row %s' % row.get('row')


def column_value(field, value):
    """A field's value as its column reads: persistence as the cell's one
    name, or none; lists as lists; texts as they are."""
    if field == 'persist' and isinstance(value, list):
        return ' '.join(value) if value else 'none'
    return value


def _field_columns(differences, side):
    """{column: value} of the differing fields, as the device holds them
    (`side` "device") or as the workbook says them ("workbook")."""
    columns = {}
    for difference in differences:
        field = difference.get('field')
        column = COLUMN_OF_FIELD.get(field, field)
        if side == 'device' and difference.get('unlisted'):
            columns[column] = '(not listed)'
        else:
            columns[column] = column_value(field, difference.get(side))
    return columns


def _object_columns(row, kinds):
    """The row's columns of the objects `kinds` ("pool", "virtual"), as the
    workbook says them."""
    columns = row.get('columns') or {}
    out = {}
    for kind in kinds:
        for column in OBJECT_COLUMNS[kind]:
            if column in columns:
                out[column] = columns[column]
    return out


def _names(row, kinds):
    names = {'virtual': 'Virtual_Name', 'pool': 'Pool_Name'}
    return dict((names[kind], row.get(kind)) for kind in kinds)


def row_diff(row, state):
    """The diff entry of one row as the command wrote it, in the workbook's
    terms, or None for a row that is and stays as it is."""
    result = row.get('result')
    differences = row.get('changes') or row.get('differences') or []
    if result in ('removed', 'would be removed'):
        before = _names(row, row.get('removes') or ['virtual', 'pool'])
        after = {}
        after_header = 'removed'
    elif result in CREATING or (result in REFUSED and not row.get('changes')):
        before = {}
        after = row.get('columns') or _names(row, ['virtual', 'pool'])
        after_header = 'as the workbook says'
    elif result in ('modified', 'would be modified', 'differs', 'pool missing',
                    'virtual missing') or result in REFUSED:
        before = _field_columns(differences, 'device')
        after = _field_columns(differences, 'workbook')
        missing = row.get('missing') or {'pool missing': 'pool',
                                         'virtual missing': 'virtual'}.get(result)
        if missing and state == 'present':
            # What the workbook says of the object the device lacks.
            after.update(_object_columns(row, [missing]) or _names(row, [missing]))
        after_header = 'as the workbook says'
    else:
        return None
    label = row_label(row)
    return dict(before=before, after=after, before_header='%s on the device' % label,
                after_header='%s %s' % (label, after_header))


def refusals(rows):
    """The failure message naming each row the device refused, the columns
    its change touches, and the device's message; or None."""
    refused = []
    for row in rows:
        if row.get('result') not in REFUSED:
            continue
        columns = [COLUMN_OF_FIELD.get(c.get('field'), c.get('field'))
                   for c in row.get('changes') or []]
        changing = ' changing %s' % ', '.join(columns) if columns else ''
        refused.append('%s%s: %s' % (row_label(row), changing, row.get('message', '')))
    return '; '.join(refused) if refused else None


def main():
    module = AnsibleModule(
        argument_spec=argument_spec(
            path=dict(type='path', required=True),
            sheet=dict(type='str', default='Sheet1'),
            state=dict(type='str', default='present', choices=['present', 'absent']),
            from_row=dict(type='int'),
        ),
        supports_check_mode=True,
    )
    params = module.params
    arguments = workbook_arguments(params['path'], params['sheet']) + ['-json']
    if module.check_mode:
        arguments.append('-check')
    if params['state'] == 'absent':
        command = UNDO
        if params['from_row'] is not None:
            arguments += ['-r', str(params['from_row'])]
    else:
        command = APPLY
        if params['from_row'] is not None:
            module.fail_json(msg='from_row is for state=absent only')

    run = run_command(module, command, arguments)
    # The summary's "changed" says whether rows were created, changed or
    # removed; in check mode it is false, and the rows say what would be. A command that
    # ended early has no summary, but may have changed rows before it did.
    changed = (any(row.get('result') in CHANGING for row in run.rows) or
               bool((run.summary or {}).get('changed')))
    result = dict(changed=changed, rows=[snake_keys(row) for row in run.rows],
                  summary=snake_keys(run.summary) if run.summary is not None else None,
                  **run.result())
    if module._diff:
        entries = [row_diff(row, params['state']) for row in run.rows]
        result['diff'] = [entry for entry in entries if entry is not None]
    if run.rc == 0:
        run.warn_lines(module)
        module.exit_json(**result)
    module.fail_json(msg=refusals(run.rows) or run.fatal_message(), **result)


if __name__ == '__main__':
    main()
