# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function
__metaclass__ = type


class ModuleDocFragment(object):
    # The options every module of the collection takes: how to reach the
    # device, and where the commands that reach it are.
    DOCUMENTATION = r'''
options:
  provider:
    description:
      - How the commands reach the device.
      - Each suboption not given is read from the controller's environment
        variable named there, as device collections do.
    type: dict
    suboptions:
      server:
        description:
          - Management address of the device, C(HOST) or C(HOST:PORT) (port 443
            when none is given).
          - An IPv6 address may be given bare, C(fd00::1), or in brackets,
            C([fd00::1]) or C([fd00::1]:8443).
          - When not given, the value of the environment variable
            C(LTM_PROVISION_SERVER) is used.
          - The module fails when neither is set.
        type: str
      server_port:
        description:
          - Port of the management interface, when I(server) names none.
        type: int
      user:
        description:
          - User name for the device's basic authentication.
          - When not given, the value of the environment variable
            C(LTM_PROVISION_USER) is used, else the commands' default, C(admin).
        type: str
      password:
        description:
          - Password for the device's basic authentication.
          - When not given, the value of the environment variable
            C(LTM_PROVISION_PASSWORD) is used.
          - It reaches the command through that environment variable of the
            command's process only, never through its argument list, so no
            process list on the controller shows it.
          - Give it here (from a vault) or in the environment of
            C(ansible-playbook), not with a task's C(environment) keyword,
            whose variables Ansible puts on the command line of the shell that
            starts the module.
        type: str
  ca_file:
    description:
      - PEM file of the certificate authorities the commands trust for the
        device's certificate, set as C(SSL_CERT_FILE) in the command's
        environment.
      - When not given, the value of the environment variable
        C(LTM_PROVISION_CA_FILE) is used; without either, the commands trust
        what the controller's C(SSL_CERT_FILE) or system bundle says.
    type: path
  bin_dir:
    description:
      - Directory of the ltm-provision commands (C(ltm-provision-apply),
        C(ltm-provision-verify), ...). Only this directory is searched when it
        is given.
      - When not given, the commands are looked up on the controller's C(PATH).
    type: path
notes:
  - >-
    The modules run the ltm-provision commands, which must be installed where
    the module runs; they never talk to the device themselves. Run them on the
    controller, with C(connection: local) for the device hosts or
    C(delegate_to: localhost).
'''
